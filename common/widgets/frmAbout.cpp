/*
 * Builds the About dialog in its constructor. An icon sits in the left column beside labels
 * stacked in the right column, with a button row beneath. The dialog is then fixed to its
 * contents' size, with a close button only. OK accepts the dialog. The other button shows a
 * message through messageBoxes(), under the box title copied from the texts, so the texts need not
 * outlive the dialog.
 */
#include "common/widgets/frmAbout.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <algorithm>

#include "common/widgets/MessageBoxes.h"
#include "common/widgets/WindowPlacement.h"

namespace widgets {

frmAbout::frmAbout(const AboutTexts& texts, QWidget* parent) : QDialog(parent), m_boxTitle(texts.boxTitle) {
    setObjectName("frmAbout");
    const QString title = QString::fromStdString(texts.programTitle);
    setWindowTitle("About " + title);
    auto* layout = new QGridLayout(this);
    layout->setHorizontalSpacing(16);
    auto* picIcon = new QLabel(this);
    picIcon->setObjectName("picIcon");
    picIcon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48));
    // The icon spans five rows, one for each label added below.
    layout->addWidget(picIcon, 0, 0, 5, 1, Qt::AlignTop);
    int row = 0;
    // Each call takes the next row, so the labels fill rows 0 to 4 and the button row lands on row
    // 5.
    const auto addLabel = [&](const char* name, const QString& text) {
        auto* label = new QLabel(text, this);
        label->setObjectName(name);
        layout->addWidget(label, row++, 1);
        return label;
    };
    QLabel* lblTitle = addLabel("lblTitle", title);
    QFont titleFont = lblTitle->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    lblTitle->setFont(titleFont);
    addLabel("lblVersion", "Version " + QCoreApplication::applicationVersion());
    QLabel* description = addLabel("lblDescription", QString::fromStdString(texts.description));
    addLabel("lblLegal", "Copyright (C) Pellora. All rights reserved.");
    QLabel* disclaimer =
        addLabel("lblDisclaimer", "Warning: this program is protected by copyright law. Unauthorized reproduction or\n"
                                  "distribution of this program, or any portion of it, may result in prosecution.");
    // The two-line warning sets the width; the description wraps within it.
    description->setWordWrap(true);
    // Where the bold, enlarged title is wider than the warning, the title sets the width instead.
    description->setFixedWidth(std::max(disclaimer->sizeHint().width(), lblTitle->sizeHint().width()));
    auto* buttons = new QHBoxLayout;
    auto* cmdOK = new QPushButton("OK", this);
    cmdOK->setObjectName("cmdOK");
    // As the default button, OK is what Enter presses.
    cmdOK->setDefault(true);
    auto* cmdSysInfo = new QPushButton("&System Info...", this);
    cmdSysInfo->setObjectName("cmdSysInfo");
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdSysInfo);
    // The button row spans both columns; the stretch pushes both buttons to the right.
    layout->addLayout(buttons, row, 0, 1, 2);
    // Called once every widget is in the layout, so the fixed size constraint sizes the dialog to
    // all of them.
    makeFixedDialog(this);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdSysInfo, &QPushButton::clicked, this, &frmAbout::StartSysInfo);
}

void frmAbout::StartSysInfo() {
    messageBoxes().show("System Information Is Unavailable At This Time", Buttons::OK, Icon::None, m_boxTitle);
}

}  // namespace widgets
