// Renders the language button with its menu open, and a sheet of every flag
// at several sizes, in a light and a dark palette, so that the menu and the
// flags can be checked by eye. The language file it uses lives in a
// temporary folder and lists, besides Chinese, a section for each locale that
// has a flag and one (Japanese) that has none.
//
//   kvtio_langmenu_shot [--hidpi] [OUTDIR]     (default: docs/screenshots)
//
// Writes OUTDIR/language-menu-light.png and language-menu-dark.png (with
// --hidpi also NAME@2x.png at pixel ratio 2). Runs offscreen when no display
// is set.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdio>

#include "i18n/LanguageChooser.h"
#include "i18n/LanguageFile.h"
#include "settings/Settings.h"
#include "ui/CaptionApplier.h"
#include "ui/Flags.h"
#include "ui/LanguageMenu.h"

using namespace kvtio;

namespace {

QPalette darkPalette() {
    QPalette p;
    const QColor window(0x2b, 0x2d, 0x31), base(0x1e, 0x1f, 0x22), text(0xe6, 0xe6, 0xe6);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(0x26, 0x28, 0x2b));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x36, 0x38, 0x3c));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(0x3d, 0x8b, 0xfd));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Light, QColor(0x4a, 0x4c, 0x50));
    p.setColor(QPalette::Midlight, QColor(0x3e, 0x40, 0x44));
    p.setColor(QPalette::Mid, QColor(0x25, 0x26, 0x29));
    p.setColor(QPalette::Dark, QColor(0x18, 0x19, 0x1b));
    p.setColor(QPalette::Shadow, Qt::black);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0x80, 0x82, 0x86));
    return p;
}

bool writeLanguageFile(const QString& path) {
    // The shipped file first, then one section per further locale.
    TTranslationStore store;
    store.LoadBuiltIn();
    QList<TLanguageFileSection> sections = ParseLanguageFile(store.ToBytes());
    if (sections.isEmpty()) return false;
    for (int id : {1028, 1031, 1036, 1049, 2070, 3082, 1041})
        sections.insert(sections.size() - 1,
                        TLanguageFileSection{QString::number(id),
                                             {{QStringLiteral("resCptcxButtonClose"), QStringLiteral("x")}}});
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(FormatLanguageFile(sections)) > 0;
}

// Every flag at 16, 24, 32 and 64 pixels, with its image name.
class FlagSheet : public QWidget {
public:
    QSize sizeHint() const override { return {330, 10 * 74}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QList<int> ids = FlagLocaleIds() + QList<int>{0};
        int y = 8;
        for (int id : ids) {
            p.setPen(palette().color(QPalette::WindowText));
            p.drawText(QRect(4, y, 60, 64), Qt::AlignVCenter | Qt::AlignLeft,
                       id ? QStringLiteral("_%1").arg(id) : QStringLiteral("neutral"));
            int x = 68;
            for (int side : {16, 24, 32, 64}) {
                const QIcon icon = FlagIcon(id);
                icon.paint(&p, QRect(x, y + (64 - side) / 2, side, side));
                x += side + 16;
            }
            y += 72;
        }
    }
};

QImage render(QWidget* w, qreal dpr) {
    QImage img((QSizeF(w->size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(w->palette().color(QPalette::Window));
    w->render(&img);
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QString out = QStringLiteral("docs/screenshots");
    bool hidpi = false;
    for (const QString& a : QApplication::arguments().mid(1)) {
        if (a == QLatin1String("--hidpi"))
            hidpi = true;
        else
            out = a;
    }
    QDir().mkpath(out);
    QTemporaryDir dir;
    const QString langFile = dir.filePath(QStringLiteral("Language.ini"));
    if (!dir.isValid() || !writeLanguageFile(langFile)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(langFile));
        return 1;
    }

    bool ok = true;
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());
        TIniSys sys;
        TLanguageChooser chooser(&sys, langFile);

        QWidget window;
        window.setObjectName(QStringLiteral("FrmMain"));
        auto* layout = new QHBoxLayout(&window);
        auto* left = new QVBoxLayout;
        auto* bar = new QToolBar(&window);
        bar->setIconSize(QSize(32, 32));
        auto* menu = new TLanguageMenu(&chooser, &window);
        QToolButton* button = menu->createButton(bar);
        bar->addWidget(button);
        left->addWidget(bar);
        left->addStretch(1);
        layout->addLayout(left, 1);
        auto* sheet = new FlagSheet;
        layout->addWidget(sheet);
        menu->prepareAndApplyStored(2052);
        ApplyCaptions(&window, 11);

        window.resize(700, sheet->sizeHint().height() + 24);
        window.show();
        QApplication::processEvents();
        menu->popup(button->mapToGlobal(QPoint(0, button->height())));
        QApplication::processEvents();

        const QString name =
            dark ? QStringLiteral("language-menu-dark") : QStringLiteral("language-menu-light");
        for (const qreal dpr : hidpi ? QList<qreal>{1.0, 2.0} : QList<qreal>{1.0}) {
            // The window, and the open menu laid over it below the button.
            QImage shot = render(&window, dpr);
            {
                QPainter p(&shot);
                const QPoint at = button->mapTo(&window, QPoint(0, button->height()));
                p.drawImage(at, render(menu, dpr));
                p.setPen(window.palette().color(QPalette::WindowText));
                p.drawText(QRect(at.x(), at.y() + menu->height() + 8, 330, 40),
                           Qt::AlignLeft | Qt::TextWordWrap, QStringLiteral("hint: ") + button->toolTip());
            }
            const QString path = out + QLatin1Char('/') + name +
                                 (dpr > 1 ? QStringLiteral("@2x.png") : QStringLiteral(".png"));
            const bool saved = shot.save(path);
            std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
            ok &= saved;
        }
        menu->hide();
    }
    return ok ? 0 : 1;
}
