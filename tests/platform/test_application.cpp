#include <QApplication>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include "Application.h"
#include "Exceptions.h"
#include "Form.h"

namespace {

// Answers every message box with `answer` and keeps what was asked.
struct Responder
{
    explicit Responder(int answer = IDOK) : answer(answer)
    {
        // The lambda holds this, so a Responder must stay where it was built. Plain `answer` would
        // name the constructor's parameter, which is not captured.
        Application()->SetResponder([this](const MessageBoxRequest& r) {
            asked.push_back(r);
            return this->answer;
        });
    }
    ~Responder() { Application()->SetResponder({}); }
    int answer;
    std::vector<MessageBoxRequest> asked;
};

} // namespace

TEST(Application, MessageBoxGoesThroughTheResponder)
{
    Responder r(IDRETRY);
    EXPECT_EQ(Application()->MessageBox("text", "caption", MB_RETRYCANCEL | MB_ICONWARNING),
              IDRETRY);
    ASSERT_EQ(r.asked.size(), 1u);
    EXPECT_EQ(r.asked[0].text, "text");
    EXPECT_EQ(r.asked[0].caption, "caption");
    EXPECT_EQ(r.asked[0].flags, unsigned(MB_RETRYCANCEL | MB_ICONWARNING));
}

TEST(Application, GuardedHandlerReportsTheErrorText)
{
    Responder r;
    QObject sender;
    auto handler = guarded(&sender, [](int v) {
        if (v > 0)
            throw EConvertError("'x' is not a valid integer value");
    });
    handler(0);
    EXPECT_TRUE(r.asked.empty());
    handler(1);
    ASSERT_EQ(r.asked.size(), 1u);
    EXPECT_EQ(r.asked[0].text, "'x' is not a valid integer value");
    // The mask keeps the icon bits and drops the button choice in the low four.
    EXPECT_EQ(r.asked[0].flags & 0xF0, unsigned(MB_ICONERROR));
}

TEST(Application, IdleHandlerRunsWhenTheLoopRunsOutOfEventsAndCanUnhookItself)
{
    int calls = 0;
    QObject* seenSender = nullptr;
    Application()->SetOnIdle([&](QObject* sender, bool&) {
        ++calls;
        seenSender = sender;
        // Unhooking comes last: nothing captured is used once the handler is replaced.
        Application()->SetOnIdle({});
    });
    // An empty timer wakes the loop again before it quits, so a handler still hooked could run a
    // second time.
    QTimer::singleShot(50, [] {});
    QTimer::singleShot(100, qApp, &QCoreApplication::quit);
    qApp->exec();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seenSender, Application());
    EXPECT_FALSE(Application()->OnIdle());
}

TEST(Form, ClientSizeAndAutoSize)
{
    TForm f;
    f.SetClientSize(305, 100);
    EXPECT_EQ(f.ClientWidth(), 305);
    EXPECT_EQ(f.ClientHeight(), 100);
    auto* a = new QWidget(f.Client());
    a->setGeometry(0, 24, 305, 73);
    auto* b = new QWidget(f.Client());
    b->setGeometry(66, 105, 173, 25);
    // The children's furthest edges decide: right is 0 + 305, bottom is 105 + 25 = 130.
    f.AutoSizeOnce();
    EXPECT_EQ(f.ClientWidth(), 305);
    EXPECT_EQ(f.ClientHeight(), 130);
}

TEST(Form, CloseRunsOnCloseAndOnlyHides)
{
    TForm main;
    Application()->SetMainForm(&main);
    TForm f(&main);
    int closes = 0;
    f.OnClose = [&](QObject*) { ++closes; };
    f.show();
    f.close();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(f.isVisible());
    f.Show();
    EXPECT_TRUE(f.isVisible());

    // Close() runs the same close event, and keeps the native window for the next showing.
    const QPlatformWindow* native = f.windowHandle()->handle();
    ASSERT_NE(native, nullptr);
    f.Close();
    EXPECT_EQ(closes, 2);
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.windowHandle()->handle(), native);
    f.Show();
    // A close event that is refused leaves the window shown.
    f.OnClose = {};
    struct Refuser : QObject
    {
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() != QEvent::Close)
                return false;
            // Returning true keeps the event from the form, and a close event starts out accepted,
            // so the refusal has to be marked here.
            e->ignore();
            return true;
        }
    } refuser;
    f.installEventFilter(&refuser);
    f.Close();
    EXPECT_TRUE(f.isVisible());
    Application()->SetMainForm(nullptr);
}
