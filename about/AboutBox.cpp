/*
 * Builds the about dialog from its designer form, fixes it at its designed size, writes the
 * version text and closes it through the hover button; each time it is shown it is centred on its
 * screen.
 */
#include "AboutBox.h"

#include "base/Version.h"

#include <QScreen>

TAboutBox5::TAboutBox5(QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(size());
    Version->setText(QStringLiteral("Version %1").arg(QLatin1String(RENDALIX_VERSION)));
    // The labels are as wide as their texts, whatever the fonts measure here.
    for (QLabel* label : {static_cast<QLabel*>(ProductName), static_cast<QLabel*>(Version),
                          static_cast<QLabel*>(MailLabel1), static_cast<QLabel*>(WebLabel1)})
        label->resize(qMax(label->width(), label->sizeHint().width()), label->height());
    connect(HoverButton1, &THoverButton::clicked, this, &QDialog::accept);
}

void TAboutBox5::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The base showEvent runs first, so the dialog has its screen and final rect; with no screen
    // the dialog keeps its position.
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
}
