#include "console/frmAboutVux.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "console/MessageBoxes.h"

namespace console {

frmAboutVux::frmAboutVux(QWidget* parent) : QDialog(parent) {
    setObjectName("frmAboutVux");
    setWindowTitle(QString("About ") + kProgramTitle);
    auto* layout = new QVBoxLayout(this);
    const auto addLabel = [&](const char* name, const QString& text) {
        auto* label = new QLabel(text, this);
        label->setObjectName(name);
        label->setWordWrap(true);
        layout->addWidget(label);
        return label;
    };
    addLabel("lblTitle", kProgramTitle);
    addLabel("lblVersion", "Version " + QCoreApplication::applicationVersion());
    addLabel("lblDescription", QString("This Application facilitates Automated and/or Manual, periodic or  ") +
                                   "onetime update of Pellora Service Synchronizer (target) Database with data " +
                                   "fetched from Pellora ERP Database");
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
    connect(cmdSysInfo, &QPushButton::clicked, this, &frmAboutVux::StartSysInfo);
}

void frmAboutVux::StartSysInfo() { MsgBox("System Information Is Unavailable At This Time", Buttons::OK, Icon::None); }

}  // namespace console
