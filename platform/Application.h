#pragma once

#include "PlatformExport.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <exception>
#include <functional>

#include <QWidget>

// Message box style flags and answers, as the windows' texts name them.
enum : unsigned
{
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
    MB_SETFOREGROUND = 0x10000,
    MB_TOPMOST = 0x40000,
};
enum : int
{
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7
};

struct MessageBoxRequest
{
    QString text;
    QString caption;
    unsigned flags = 0;
};

// The application object of the programs: the idle event, the main window, message boxes and
// the standard error report. One exists per process, made in main() (or the test main) after
// the QApplication.
class KX_PLATFORM_EXPORT TApplication : public QObject
{
    Q_OBJECT
public:
    using IdleHandler = std::function<void(QObject* sender, bool& done)>;
    using Responder = std::function<int(const MessageBoxRequest&)>;

    TApplication();
    ~TApplication() override;

    static TApplication* instance();

    // Called each time the event loop runs out of events; empty to unhook.
    void SetOnIdle(IdleHandler handler);
    const IdleHandler& OnIdle() const { return m_onIdle; }

    QWidget* MainForm() const { return m_mainForm; }
    void SetMainForm(QWidget* form) { m_mainForm = form; }

    // Shows a modal message box and returns the button pressed (IDOK, IDRETRY, ...).
    // A responder, when set, answers instead and nothing is shown.
    int MessageBox(const QString& text, const QString& caption, unsigned flags);
    void SetResponder(Responder r) { m_responder = std::move(r); }

    // The standard error report: shows the error's text in a message box.
    void HandleException(QObject* sender, const std::exception& e);
    void HandleException(QObject* sender, std::exception_ptr e);

    // Title used as the caption of the error report.
    QString Title() const;

private:
    void aboutToBlock();

    IdleHandler m_onIdle;
    Responder m_responder;
    QPointer<QWidget> m_mainForm;
    bool m_inIdle = false;
};

// The application object; shorthand for TApplication::instance().
inline TApplication* Application()
{
    return TApplication::instance();
}

// Wraps a handler so that no exception unwinds into Qt: an error goes to the standard error
// report. Use for every handler connected to a signal or called from an event.
template <class F> auto guarded(QObject* sender, F f)
{
    return [sender, f = std::move(f)](auto&&... args) {
        try {
            f(std::forward<decltype(args)>(args)...);
        } catch (...) {
            if (Application())
                Application()->HandleException(sender, std::current_exception());
        }
    };
}

// Runs f now, reporting any error through the standard error report.
template <class F> void runGuarded(QObject* sender, F&& f)
{
    try {
        f();
    } catch (...) {
        if (Application())
            Application()->HandleException(sender, std::current_exception());
    }
}
