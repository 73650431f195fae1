#pragma once

#include "db/DataSource.h"

#include <QFrame>
#include <QSet>
#include <array>
#include <functional>

class QToolButton;

enum TActionBarBtn {
    sbFirst,
    sbPrior,
    sbNext,
    sbLast,
    sbInsert,
    sbCopy,
    sbDelete,
    sbEdit,
    sbFilter,
    sbFind,
    sbPrint,
    sbExport,
    sbPost,
    sbCancel,
    sbRefresh,
    sbChoice,
    sbClear
};
inline constexpr int ActionBarBtnCount = sbClear + 1;

// A data-aware bar of record buttons, one per kind, of which a window shows
// some; the receipt book shows the copy alone. A copy fills a new, unposted
// record with the values of the current one.
class TDBActionBar : public QFrame, private TDataLink
{
    Q_OBJECT
    Q_PROPERTY(QStringList visibleButtons READ visibleButtonNames WRITE setVisibleButtons)
    Q_PROPERTY(QStringList captions READ captions WRITE setCaptions)
    Q_PROPERTY(QStringList hints READ hints WRITE setHints)
    Q_PROPERTY(bool showCaption READ showCaption WRITE setShowCaption)
    Q_PROPERTY(bool flat READ flat WRITE setFlat)
public:
    explicit TDBActionBar(QWidget* parent = nullptr);

    void setDataSource(TDataSource* source);
    TDataSource* dataSource() const { return TDataLink::dataSource(); }

    // By the kinds' names, as a window's design stores them ("sbCopy", ...).
    void setVisibleButtons(const QStringList& kinds);
    QStringList visibleButtonNames() const;
    // By kind position; an empty or missing entry keeps the default.
    const QStringList& captions() const { return m_captions; }
    void setCaptions(const QStringList& captions);
    const QStringList& hints() const { return m_hints; }
    void setHints(const QStringList& hints);
    bool showCaption() const { return m_showCaption; }
    void setShowCaption(bool on);
    bool flat() const { return m_flat; }
    void setFlat(bool on);
    bool confirmDelete = true;

    std::function<void(TDBActionBar*, TActionBarBtn, bool& canClick)> beforeAction;
    std::function<void(TDBActionBar*, TActionBarBtn)> onClick;
    std::function<void(TDBActionBar*, bool isCopy)> onEditRecord;

    QToolButton* button(TActionBarBtn kind) const { return m_buttons[size_t(kind)]; }
    // A click on a kind's button; an error ends in the common error box.
    void btnClick(TActionBarBtn kind);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void activeChanged() override;
    void dataSetChanged() override { updateForData(); }
    void dataSetScrolled(int) override { updateForData(); }
    void recordChanged(TField* field) override;
    void editingChanged() override { updateForEditing(); }
    void updateForData();
    void updateForEditing();
    void run(TActionBarBtn kind);
    void copy();
    void applyTexts();
    void layoutButtons();

    std::array<QToolButton*, ActionBarBtnCount> m_buttons{};
    QSet<TActionBarBtn> m_visible;
    QStringList m_captions;
    QStringList m_hints;
    bool m_showCaption = true;
    bool m_flat = true;
};
