#include "common/widgets/frmAbout.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/widgets/MessageBoxes.h"

namespace widgets {

frmAbout::frmAbout(const AboutTexts& texts, QWidget* parent) : QDialog(parent), m_boxTitle(texts.boxTitle) {
    setObjectName("frmAbout");
    const QString title = QString::fromStdString(texts.programTitle);
    setWindowTitle("About " + title);
    // Wide enough for the caption and each line of the notices on one line.
    setMinimumWidth(560);
    auto* layout = new QVBoxLayout(this);
    const auto addLabel = [&](const char* name, const QString& text) {
        auto* label = new QLabel(text, this);
        label->setObjectName(name);
        label->setWordWrap(true);
        layout->addWidget(label);
        return label;
    };
    addLabel("lblTitle", title);
    addLabel("lblVersion", "Version " + QCoreApplication::applicationVersion());
    addLabel("lblDescription", QString::fromStdString(texts.description));
    addLabel("lblLegal", "Copyright (C) Pellora. All rights reserved.");
    addLabel("lblDisclaimer", "Warning: this program is protected by copyright law. Unauthorized reproduction or\n"
                              "distribution of this program, or any portion of it, may result in prosecution.");
    auto* buttons = new QHBoxLayout;
    auto* cmdOK = new QPushButton("OK", this);
    cmdOK->setObjectName("cmdOK");
    auto* cmdSysInfo = new QPushButton("&System Info...", this);
    cmdSysInfo->setObjectName("cmdSysInfo");
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdSysInfo);
    layout->addLayout(buttons);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdSysInfo, &QPushButton::clicked, this, &frmAbout::StartSysInfo);
}

void frmAbout::StartSysInfo() {
    messageBoxes().show("System Information Is Unavailable At This Time", Buttons::OK, Icon::None, m_boxTitle);
}

}  // namespace widgets
