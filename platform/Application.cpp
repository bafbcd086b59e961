#include "Application.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFont>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include "Exceptions.h"

namespace {
TApplication* theApplication = nullptr;
}

TApplication::TApplication()
{
    theApplication = this;
    // The window descriptions name Windows fonts; these are the metric-compatible or closest
    // fonts a Debian desktop has.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                               {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    QFont::insertSubstitutions(QStringLiteral("Verdana"),
                               {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                &TApplication::aboutToBlock);
}

TApplication::~TApplication()
{
    // Clears the pointer only while it still names this object, so destroying an older instance
    // does not unregister a newer one.
    if (theApplication == this)
        theApplication = nullptr;
}

TApplication* TApplication::instance()
{
    return theApplication;
}

void TApplication::SetOnIdle(IdleHandler handler)
{
    m_onIdle = std::move(handler);
}

void TApplication::aboutToBlock()
{
    if (!m_onIdle || m_inIdle)
        return;
    // A handler may open a modal box, which runs its own loop and blocks again.
    m_inIdle = true;
    IdleHandler handler = m_onIdle; // the handler may unhook itself
    bool done = true;
    runGuarded(this, [&] { handler(this, done); });
    m_inIdle = false;
}

QString TApplication::Title() const
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QFileInfo(QCoreApplication::applicationFilePath()).baseName() : name;
}

int TApplication::MessageBox(const QString& text, const QString& caption, unsigned flags)
{
    if (m_responder)
        return m_responder(MessageBoxRequest{text, caption, flags});

    QMessageBox box(m_mainForm);
    box.setWindowTitle(caption);
    box.setText(text);
    switch (flags & 0xF0) {
    case MB_ICONERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    struct Choice
    {
        QMessageBox::StandardButton button;
        int id;
    };
    std::vector<Choice> choices;
    switch (flags & 0xF) {
    case MB_OKCANCEL:
        choices = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_ABORTRETRYIGNORE:
        choices = {{QMessageBox::Abort, IDABORT},
                   {QMessageBox::Retry, IDRETRY},
                   {QMessageBox::Ignore, IDIGNORE}};
        break;
    case MB_YESNOCANCEL:
        choices = {
            {QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_YESNO:
        choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
        break;
    case MB_RETRYCANCEL:
        choices = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    default:
        choices = {{QMessageBox::Ok, IDOK}};
        break;
    }
    QMessageBox::StandardButtons buttons;
    for (const Choice& c : choices)
        buttons |= c.button;
    box.setStandardButtons(buttons);
    const std::size_t def = (flags & MB_DEFBUTTON3) ? 2 : (flags & MB_DEFBUTTON2) ? 1 : 0;
    if (def < choices.size())
        box.setDefaultButton(choices[def].button);
    if (flags & MB_TOPMOST)
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (flags & MB_SETFOREGROUND) {
        box.show();
        box.raise();
        box.activateWindow();
    }
    const int answer = box.exec();
    for (const Choice& c : choices)
        if (c.button == answer)
            return c.id;
    // Closing the box counts as its cancel button (or OK when it has only that).
    return choices.size() == 1 ? choices[0].id : IDCANCEL;
}

void TApplication::HandleException(QObject*, const std::exception& e)
{
    // Message() keeps the original QString; what() of the same object holds UTF-8, which
    // fromLocal8Bit() could misread under another locale.
    const auto* ours = dynamic_cast<const Exception*>(&e);
    const QString text = ours ? ours->Message() : QString::fromLocal8Bit(e.what());
    MessageBox(text, Title(), MB_OK | MB_ICONERROR);
}

void TApplication::HandleException(QObject* sender, std::exception_ptr e)
{
    // Rethrowing is the way to get the type back from an exception_ptr; e must not be null. Thrown
    // values outside std::exception get the fixed text.
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        HandleException(sender, ex);
    } catch (...) {
        MessageBox(QStringLiteral("Unknown error"), Title(), MB_OK | MB_ICONERROR);
    }
}
