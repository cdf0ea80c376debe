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
#include "ui/language/CaptionApplier.h"
#include "ui/mainwindow/DarkPalette.h"
#include "ui/language/Flags.h"
#include "ui/language/LanguageMenu.h"

using namespace kvtio;

namespace {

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
        QApplication::setPalette(dark ? DarkPalette() : QApplication::style()->standardPalette());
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
