/*
 * Assembles the two about texts as HTML from small fragments, escaping every address and visible
 * text with toHtmlEscaped before it goes into markup, so an & or < in a name cannot break the
 * page. The login text links the terms document; the about box instead shows both sites by their
 * host names.
 */
#include "ui/WebLinks.h"

#include <QUrl>

namespace {
// Its full stop ends the sentences that close with it.
const QString kMakerName = QStringLiteral("Corvane Software Ltd.");

QString link(const QString& target, const QString& text) {
  // The two-argument arg fills %1 and %2 in one pass, so a percent sign inside the target is not
  // substituted again.
  return QStringLiteral("<a href=\"%1\">%2</a>").arg(target.toHtmlEscaped(), text.toHtmlEscaped());
}

// A link whose visible text is the site's host name.
QString hostLink(const QString& site) {
  return link(site, QUrl(site).host());
}

QString productName() {
  return QStringLiteral("<b>Corvane Keymira</b><br>");
}

QString describingSentence() {
  return QStringLiteral("Corvane Keymira is a highly encrypted password management system from %1<br>")
      .arg(link(kMakerWebSite, kMakerName));
}

QString rightsHolder() {
  return QStringLiteral("<br>&copy; %1 All rights reserved.").arg(kMakerName.toHtmlEscaped());
}
}  // namespace

QString LoginAboutHtml() {
  return productName() + describingSentence() +
         QStringLiteral("Its use is licensed under the %1 of %2<br>")
             .arg(link(kTermsDocument, QStringLiteral("terms and conditions")), kMakerName.toHtmlEscaped()) +
         QStringLiteral("More info at %1<br>").arg(hostLink(kProductWebSite)) + rightsHolder();
}

QString AboutBoxHtml() {
  return productName() + describingSentence() +
         QStringLiteral("Its use is licensed under the terms and conditions of %1<br>")
             .arg(kMakerName.toHtmlEscaped()) +
         QStringLiteral("<br>Product website: %1<br>Company website: %2<br>")
             .arg(hostLink(kProductWebSite), hostLink(kMakerWebSite)) +
         rightsHolder();
}
