/*
 * Runs a top-level window whose controls sit in a central client widget, and converts between
 * client size, outer size and the window's own size. The sizing calls end by laying the window
 * out, so the client's geometry is current when they return, even while the window is hidden. The
 * first show places the window; later shows leave it where it is. Activation and closing are
 * handed to the handler fields through runGuarded, and closing the main form also asks the program
 * to quit.
 */
#include "Form.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>

#include "Application.h"

TForm::TForm(QWidget* owner) : QMainWindow(owner, Qt::Window)
{
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("qt_client"));
    // SetColor works through the palette's Window role, which a child widget paints only when it
    // fills its own background.
    m_client->setAutoFillBackground(true);
    setCentralWidget(m_client);
    SetColor(clBtnFace);
    // A window made in code starts at the platform's usual size for a new window.
    resize(320, 240);
    LayOut();
}

void TForm::LayOut()
{
    // activate() does nothing on a layout that counts as up to date, so it is marked stale first.
    layout()->invalidate();
    layout()->activate();
}

void TForm::SetColor(TColor c)
{
    m_color = c;
    QPalette pal = m_client->palette();
    pal.setColor(QPalette::Window, toQColor(c));
    m_client->setPalette(pal);
}

void TForm::SetClientWidth(int w)
{
    SetClientSize(w, ClientHeight());
}
void TForm::SetClientHeight(int h)
{
    SetClientSize(ClientWidth(), h);
}

void TForm::SetClientSize(int w, int h)
{
    // The window is larger than its client area by the menu bar alone. Taken from the menu
    // bar itself, so that it is right before the window has ever been laid out or shown.
    int extraH = 0;
    // A menu bar not yet shown also reports isHidden(); only one hidden by an explicit call has
    // both marks and takes no room.
    if (QWidget* menu = menuWidget();
        menu && !(menu->isHidden() && menu->testAttribute(Qt::WA_WState_ExplicitShowHide))) {
        // A narrow window can wrap the menu onto more rows, so its height is asked for this width.
        // A client of 300 x 200 under a 22 pixel menu makes a window of 300 x 222.
        const int forWidth = menu->hasHeightForWidth() ? menu->heightForWidth(w) : -1;
        extraH = forWidth > 0 ? forWidth : menu->sizeHint().height();
    }
    resize(w, h + extraH);
    LayOut();
    // Set directly as well, so that ClientWidth() and ClientHeight(), which the one-sided setters
    // read back, follow the request at once.
    m_client->resize(w, h);
}

void TForm::SetOuterSize(int w, int h)
{
    // The frame's share is the difference of the two rectangles: 808 x 630 around 800 x 600 gives
    // 8 and 30, so an outer size of 408 x 330 resizes the inside to 400 x 300.
    const QRect frame = frameGeometry(), inner = geometry();
    resize(w - (frame.width() - inner.width()), h - (frame.height() - inner.height()));
    LayOut();
}

void TForm::SetStayOnTop(bool on)
{
    // Qt hides a visible window when its flags change, so a caller that does this to a shown
    // window has to show it again.
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
}

void TForm::SetToolWindow(bool on)
{
    setWindowFlag(Qt::Tool, on);
    // Qt::Tool includes the Window bit, so clearing it would turn an owned form into a plain child
    // widget; setting the bit again keeps it top-level.
    setWindowFlag(Qt::Window, true);
}

void TForm::AutoSizeOnce()
{
    int right = 0, bottom = 0;
    for (QObject* o : m_client->children()) {
        if (!o->isWidgetType())
            continue;
        auto* w = static_cast<QWidget*>(o);
        // Controls of a form not yet shown are hidden too but still count; only those hidden by an
        // explicit call are left out.
        if (w->isWindow() || (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide)))
            continue;
        // QRect::right() is the last pixel inside: a control at 10, 80 wide, gives 89, and its
        // edge is 90.
        right = std::max(right, w->geometry().right() + 1);
        bottom = std::max(bottom, w->geometry().bottom() + 1);
    }
    SetClientSize(right, bottom);
}

void TForm::Show()
{
    show();
    raise();
    activateWindow();
}

void TForm::closeEvent(QCloseEvent* event)
{
    if (OnClose)
        runGuarded(this, [this] { OnClose(this); });
    QMainWindow::closeEvent(event);
    // Closing the main window ends the program, even while secondary windows are still shown.
    if (event->isAccepted() && Application() && Application()->MainForm() == this)
        QCoreApplication::quit();
}

void TForm::Close()
{
    // sendEvent returns after closeEvent and OnClose have run, so the acceptance read next is
    // final; an override that ignores the event keeps the window shown.
    QCloseEvent event;
    QCoreApplication::sendEvent(this, &event);
    if (event.isAccepted())
        hide();
}

void TForm::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange) {
        const bool active = isActiveWindow();
        const TNotifyEvent& handler = active ? OnActivate : OnDeactivate;
        if (handler)
            runGuarded(this, [&] { handler(this); });
    }
    QMainWindow::changeEvent(event);
}

void TForm::showEvent(QShowEvent* event)
{
    if (!m_placed) {
        m_placed = true;
        QRect area;
        if (m_position == poScreenCenter) {
            if (QScreen* s = QGuiApplication::primaryScreen())
                area = s->availableGeometry();
        } else if (m_position == poMainFormCenter) {
            // The main form itself, or a window shown while there is none, is centred on the
            // screen instead.
            QWidget* main = Application() ? Application()->MainForm() : nullptr;
            if (main && main != this)
                area = main->frameGeometry();
            else if (QScreen* s = QGuiApplication::primaryScreen())
                area = s->availableGeometry();
        }
        // poDesigned and poDefault leave the area null, so the window is not moved.
        if (!area.isNull()) {
            const QRect f = frameGeometry();
            move(area.x() + (area.width() - f.width()) / 2,
                 area.y() + (area.height() - f.height()) / 2);
        }
    }
    QMainWindow::showEvent(event);
}
