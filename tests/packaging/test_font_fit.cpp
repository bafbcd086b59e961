// Every caption of Settings' and CounterDemo's windows in its place, with the fonts the
// fontconfig of the run offers (FONTCONFIG_FILE, set by CMake): its text as wide as the font
// draws it fits the label or button, and runs under no other control beside it.
//
// KX_FONTS=packaged: only the fonts kx-enc8 depends on; everything must fit.
// KX_FONTS=dejavu: only DejaVu (what a bare Debian has through fontconfig); CounterDemo's
// captions are expected NOT to fit there, which is why the package depends on Liberation Sans:
// once this run finds everything in place, that dependency can go.

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextDocument>
#include <gtest/gtest.h>

#include "MainForm.h"
#include "MainUnit.h"

namespace {

struct Misfit
{
    QString control;
    QString text;
    QString why;
};

QString shown(const QString& text)
{
    QString t = text;
    // An accelerator's ampersand is not drawn ("&&" draws one).
    t.replace(QStringLiteral("&&"), QStringLiteral("\x01"))
        .remove(QLatin1Char('&'))
        .replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return t;
}

// Where the label draws its text, in its parent's coordinates.
QRect drawnText(const QLabel* l)
{
    const QFontMetrics fm(l->font());
    const QRect inside =
        l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
    if (l->wordWrap())
        return fm.boundingRect(inside, int(l->alignment()) | Qt::TextWordWrap, shown(l->text()))
            .translated(l->pos());
    const QSize size(fm.horizontalAdvance(shown(l->text())), fm.height());
    return QStyle::alignedRect(l->layoutDirection(),
                               QStyle::visualAlignment(l->layoutDirection(), l->alignment()), size,
                               inside)
        .translated(l->pos());
}

// Controls drawn where the text is: visible siblings (not the label's own background panel).
QStringList overlapped(const QWidget* w, const QRect& text)
{
    QStringList hit;
    for (QObject* o : w->parentWidget()->children()) {
        auto* s = qobject_cast<QWidget*>(o);
        if (!s || s == w || s->isHidden() || s->isWindow())
            continue;
        const QRect g = s->geometry();
        if (g.contains(w->geometry()) && qobject_cast<const QLabel*>(s) == nullptr)
            continue; // a panel or picture the caption sits on
        if (g.intersects(text))
            hit << (s->objectName().isEmpty() ? QString::fromLatin1(s->metaObject()->className())
                                              : s->objectName());
    }
    return hit;
}

QString nameOf(const QWidget* w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                     : w->objectName();
}

std::vector<Misfit> misfits(QWidget* window)
{
    std::vector<Misfit> found;
    for (QLabel* l : window->findChildren<QLabel*>()) {
        if (l->isHidden() || l->text().isEmpty() || !l->pixmap().isNull() ||
            Qt::mightBeRichText(l->text()))
            continue;
        const QRect text = drawnText(l);
        const QRect box = l->geometry();
        if (text.width() > box.width() || (l->wordWrap() && text.height() > box.height()))
            found.push_back({nameOf(l), l->text(),
                             QStringLiteral("needs %1 x %2, has %3 x %4")
                                 .arg(text.width())
                                 .arg(text.height())
                                 .arg(box.width())
                                 .arg(box.height())});
        if (const QStringList hit = overlapped(l, text); !hit.isEmpty())
            found.push_back({nameOf(l), l->text(),
                             QStringLiteral("runs under ") + hit.join(QStringLiteral(", "))});
    }
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        if (b->isHidden() || b->text().isEmpty())
            continue;
        QStyleOptionButton option;
        option.initFrom(b);
        option.text = b->text();
        const QStyle::SubElement contents =
            qobject_cast<QCheckBox*>(b)      ? QStyle::SE_CheckBoxContents
            : qobject_cast<QRadioButton*>(b) ? QStyle::SE_RadioButtonContents
                                             : QStyle::SE_PushButtonContents;
        const QRect room = b->style()->subElementRect(contents, &option, b);
        const int needed = QFontMetrics(b->font()).horizontalAdvance(shown(b->text()));
        if (needed > room.width())
            found.push_back({nameOf(b), b->text(),
                             QStringLiteral("needs %1, has %2").arg(needed).arg(room.width())});
    }
    for (QGroupBox* g : window->findChildren<QGroupBox*>()) {
        if (g->isHidden() || g->title().isEmpty())
            continue;
        const int needed = QFontMetrics(g->font()).horizontalAdvance(shown(g->title()));
        if (needed > g->width() - 16) // the frame's corners either side
            found.push_back({nameOf(g), g->title(),
                             QStringLiteral("needs %1, has %2").arg(needed).arg(g->width() - 16)});
    }
    return found;
}

QString report(const std::vector<Misfit>& list)
{
    QString out;
    for (const Misfit& m : list)
        out += QStringLiteral("  %1 \"%2\": %3\n").arg(m.control, m.text, m.why);
    return out;
}

bool packagedFonts()
{
    return qgetenv("KX_FONTS") == "packaged";
}

template <class Window> std::vector<Misfit> laidOut(Window& window)
{
    window.Show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    return misfits(&window);
}

} // namespace

TEST(FontFit, OnlyTheFontsOfThisRunAreThere)
{
    const QString family = QFontInfo(QFont(QStringLiteral("Liberation Sans"))).family();
    if (packagedFonts())
        EXPECT_EQ(family, QStringLiteral("Liberation Sans"));
    else
        EXPECT_TRUE(family.startsWith(QStringLiteral("DejaVu Sans"))) << family.toStdString();
}

TEST(FontFit, SettingsCaptionsFitTheirPlaces)
{
    TMainForm form;
    const std::vector<Misfit> found = laidOut(form);
    EXPECT_TRUE(found.empty()) << "Settings, with " << qgetenv("KX_FONTS").constData()
                               << " fonts:\n"
                               << report(found).toStdString();
}

TEST(FontFit, CounterDemoCaptionsFitTheirPlacesOnlyWithLiberationSans)
{
    TForm1 form;
    const std::vector<Misfit> found = laidOut(form);
    if (packagedFonts()) {
        EXPECT_TRUE(found.empty()) << "CounterDemo, with the packaged fonts:\n"
                                   << report(found).toStdString();
    } else {
        EXPECT_FALSE(found.empty())
            << "CounterDemo now fits with DejaVu alone: the package's dependency on "
               "Liberation Sans may go";
        std::printf("CounterDemo with DejaVu alone (why kx-enc8 depends on fonts-liberation):\n%s",
                    qPrintable(report(found)));
    }
}
