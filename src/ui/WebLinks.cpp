#include "ui/WebLinks.h"

QString LoginAboutHtml() { return {}; }
