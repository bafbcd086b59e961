#pragma once

#include <QMenuBar>
#include <QTest>

#include "BoardHighlight.h"
#include "BoardImage.h"
#include "Form.h"
#include "RadioPanel.h"

// A small window with a board picture (a uniform photograph, not centred), a menu bar with
// "&File" and "&Help", and helpers to put highlights and option panels on it. The window sits
// at the screen's top left; panels placed right of x = 450 give popups beside it.
struct HighlightBoard
{
    TForm main;
    TBoardImage* board = nullptr;
    QMenuBar* menu = nullptr;

    explicit HighlightBoard(bool withHelp = true)
    {
        main.setObjectName(QStringLiteral("Main"));
        main.SetCaption(QStringLiteral("Board"));
        menu = new QMenuBar(&main);
        menu->setObjectName(QStringLiteral("Menu"));
        main.setMenuBar(menu);
        menu->addMenu(QStringLiteral("&File"))->setObjectName(QStringLiteral("File1"));
        if (withHelp)
            menu->addMenu(QStringLiteral("&Help"))->setObjectName(QStringLiteral("Help1"));
        main.setGeometry(0, 0, 400, 300);
        board = new TBoardImage(main.Client());
        board->setObjectName(QStringLiteral("Board1"));
        board->SetCenterOnForm(false);
        board->SetAutoSize(false);
        board->SetStretch(true);
        board->setGeometry(10, 10, 300, 200);
        QImage photo(600, 400, QImage::Format_RGB32);
        photo.fill(qRgb(40, 90, 60));
        board->Picture().SetGraphic(photo);
        board->SetMenu(menu);
    }

    TBoardHighlight* add(const char* name, QRect bounds, THighlightType type, const QString& title,
                         TRadioPanel* panel = nullptr)
    {
        auto* h = new TBoardHighlight(board);
        h->setObjectName(QLatin1String(name));
        h->setGeometry(bounds);
        h->SetHighlightType(type);
        h->SetTitle(title);
        h->SetRadioPanel(panel);
        return h;
    }

    TRadioPanel* panel(const char* name, QRect bounds, const QStringList& lines = {})
    {
        auto* p = new TRadioPanel(main.Client());
        p->setObjectName(QLatin1String(name));
        p->setGeometry(bounds);
        p->SetLines(lines);
        return p;
    }

    bool show()
    {
        main.show();
        return QTest::qWaitForWindowExposed(&main);
    }

    // A point of the main window far from every highlight and popup.
    void pointAway() { QTest::mouseMove(&main, QPoint(380, 260)); }

    QList<QAction*> topLevel() const { return menu->actions(); }
    QStringList topLevelCaptions() const
    {
        QStringList captions;
        for (QAction* a : menu->actions())
            captions << a->text();
        return captions;
    }
};
