#include "MainWindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindowStateChangeEvent>

#include "Form.h"

#if KX_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <cstring>
#include <xcb/xcb.h>
#endif

namespace {

#if KX_HAVE_XCB
xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}

// The window-typed property prop of window w, or XCB_WINDOW_NONE.
xcb_window_t windowProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop)
{
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t value = XCB_WINDOW_NONE;
    if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4)
        std::memcpy(&value, xcb_get_property_value(r), sizeof value);
    free(r);
    return value;
}

// A running EWMH window manager names its check window on the root window, and the check
// window names itself; a stale property left by a window manager that has exited names a
// window that no longer exists.
bool ewmhWindowManagerRunning(xcb_connection_t* c)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen)
        return false;
    const xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK");
    if (check == XCB_ATOM_NONE)
        return false;
    const xcb_window_t child = windowProperty(c, screen->root, check);
    return child != XCB_WINDOW_NONE && windowProperty(c, child, check) == child;
}
#endif

// Gives the window its restored size and place the first time it leaves the maximised state,
// then removes itself. Later restores are the window manager's: they bring back wherever the
// user last put the window.
class RestoredPlacement : public QObject
{
public:
    RestoredPlacement(TForm& form, QSize outer) : QObject(&form), m_form(form), m_outer(outer) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_form && event->type() == QEvent::WindowStateChange) {
            const auto* e = static_cast<QWindowStateChangeEvent*>(event);
            const Qt::WindowStates now = m_form.windowState();
            if ((e->oldState() & Qt::WindowMaximized) &&
                !(now & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))) {
                m_form.removeEventFilter(this);
                place();
                // A window manager reports the frame of the restored window a moment after the
                // state (a maximised window may have a thinner frame, or none): placed once more
                // when the new frame is known.
                QTimer::singleShot(frameSettleMs, this, [this] {
                    place();
                    deleteLater();
                });
            }
        }
        return false;
    }

private:
    void place()
    {
        m_form.SetOuterSize(m_outer.width(), m_outer.height());
        const QScreen* screen =
            m_form.screen() ? m_form.screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return;
        const QRect area = screen->availableGeometry();
        m_form.move(area.x() + (area.width() - m_outer.width()) / 2,
                    area.y() + (area.height() - m_outer.height()) / 2);
    }

    static constexpr int frameSettleMs = 200;
    TForm& m_form;
    const QSize m_outer;
};

} // namespace

bool WindowManagerMaximizes()
{
#if KX_HAVE_XCB
    // The offscreen platform answers for X11 too, with no connection.
    if (auto* x11 =
            qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        if (xcb_connection_t* c = x11->connection();
            c && QGuiApplication::platformName() == QLatin1String("xcb"))
            return ewmhWindowManagerRunning(c);
#endif
    return true;
}

void ShowMaximizedMainWindow(TForm& form, QSize restoredOuter)
{
    if (!WindowManagerMaximizes()) {
        // Nothing would act on the maximised state: the window fills the screen by itself,
        // and there is nothing to un-maximise it.
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            form.setGeometry(screen->availableGeometry());
    } else {
        form.installEventFilter(new RestoredPlacement(form, restoredOuter));
    }
    form.showMaximized();
}
