#pragma once

#include <QDialog>

#include "ui_AboutBox.h"

// The about box: product name, version, icon, the maker's contact lines and
// the links to the web site and to a new e-mail.
class TAboutBox5 : public QDialog, public Ui::TAboutBox5
{
    Q_OBJECT
public:
    explicit TAboutBox5(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
};
