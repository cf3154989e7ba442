#include "window/qt/window_font.h"

#include <QFontDatabase>
#include <QStringList>

namespace {

bool SystemHasTahoma() {
    static const bool has = QFontDatabase::hasFamily("Tahoma");
    return has;
}

// Where the system has no Tahoma, Wine's (Debian's fonts-wine) keeps every caption inside its
// box; the wider fallback fonts would cut the heading short. Its regular face only: Wine's
// tahomabd.ttf is the regular outline spaced wider, so bold drawn from it looks regular.
void ProvideTahoma() {
    static const bool provided = [] {
        if (!SystemHasTahoma()) {
            QFontDatabase::addApplicationFont("/usr/share/wine/fonts/tahoma.ttf");
        }
        return true;
    }();
    (void)provided;
}

} // namespace

QFont WindowFont() {
    ProvideTahoma();
    QFont font("Tahoma");
    font.setPixelSize(11);
    return font;
}

QFont BoldWindowFont() {
    QFont font = WindowFont();
    if (!SystemHasTahoma()) {
        // DejaVu Sans Condensed (Debian's fonts-dejavu-extra), of Tahoma's build and width, has
        // a bold face of its own. Without it the font engine emboldens Wine's regular Tahoma,
        // which is faint on a scaled screen. Hangul falls back as for the regular text.
        font.setFamilies({"DejaVu Sans Condensed", "Tahoma"});
    }
    font.setBold(true);
    return font;
}
