#pragma once
// The maker's and the product's web sites (reserved names: they can never reach a stranger's server).
#include <QString>

inline const QString kMakerWebHost = QStringLiteral("www.corvane.example");
inline const QString kMakerWebSite = QStringLiteral("https://www.corvane.example");
inline const QString kProductWebSite = QStringLiteral("https://keymira.corvane.example");
inline const QString kTermsDocument = kProductWebSite + QStringLiteral("/data/corvane-tnc.pdf");
inline const QString kUserGuide =
    kProductWebSite + QStringLiteral("/data/guide/corvane_keymira_userguide.pdf");

// The about text on the login page, with its links.
QString LoginAboutHtml();
// The about box's text, with its links.
QString AboutBoxHtml();
