#pragma once

#include "db/DataSource.h"

#include <QList>
#include <QSet>
#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>

class QToolButton;

// The record operations of the navigator's buttons and of a single data
// button, which may also run none (nbCustom).
enum TNavigateBtn {
    nbCustom = -1,
    nbFirst,
    nbPrior,
    nbNext,
    nbLast,
    nbInsert,
    nbDelete,
    nbEdit,
    nbPost,
    nbCancel,
    nbRefresh
};

// A row of flat buttons that moves through a table and runs its record
// operations, enabled as the table's state allows.
class TFlatDataNavigator : public QWidget, private TDataLink
{
    Q_OBJECT
    Q_PROPERTY(QStringList buttonsVisible READ buttonsVisibleNames WRITE setButtonsVisible)
    Q_PROPERTY(bool buttonsShowCaption READ buttonsShowCaption WRITE setButtonsShowCaption)
    Q_PROPERTY(QStringList buttonsCaption READ buttonsCaption WRITE setButtonsCaption)
    Q_PROPERTY(QStringList hints READ hints WRITE setHints)
public:
    explicit TFlatDataNavigator(QWidget* parent = nullptr);

    void setDataSource(TDataSource* source);
    TDataSource* dataSource() const { return TDataLink::dataSource(); }
    void setButtonsVisible(const QSet<TNavigateBtn>& kinds);
    // By the kinds' names, as a window's design stores them ("nbFirst", ...).
    void setButtonsVisible(const QStringList& kinds);
    QStringList buttonsVisibleNames() const;
    bool buttonsShowCaption() const { return m_showCaption; }
    void setButtonsShowCaption(bool on);
    const QStringList& buttonsCaption() const { return m_captions; }
    void setButtonsCaption(const QStringList& captions);
    const QStringList& hints() const { return m_hints; }
    void setHints(const QStringList& hints);
    bool confirmDelete = true;
    QString confirmDeleteMessage = QStringLiteral("Delete record ?");
    bool alwaysPostAfterInsert = false;
    std::function<void(TFlatDataNavigator*, TNavigateBtn)> beforeAction;
    std::function<void(TFlatDataNavigator*, TNavigateBtn)> onClick;

    QToolButton* button(TNavigateBtn kind) const { return m_buttons[size_t(kind)]; }
    void btnClick(TNavigateBtn kind);
    // The button that Space clicks while the navigator has the focus.
    TNavigateBtn focusedButton() const { return m_focused; }

protected:
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void activeChanged() override { updateButtons(true, true); }
    void dataSetChanged() override { updateButtons(true, false); }
    void editingChanged() override { updateButtons(false, true); }
    void updateButtons(bool data, bool editing);
    void layoutButtons();
    void applyTexts();

    std::array<QToolButton*, 10> m_buttons{};
    QSet<TNavigateBtn> m_visible;
    bool m_showCaption = false;
    TNavigateBtn m_focused = nbFirst;
    QStringList m_captions;
    QStringList m_hints;
};
