#pragma once

// A CounterDemo window on the recording port, with message boxes answered and collected.

#include <QApplication>
#include <QTest>
#include <array>
#include <gtest/gtest.h>
#include <vector>

#include "Application.h"
#include "MainUnit.h"
#include "RecordingPort.h"

class DemoWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RecordingPort::Reset();
        RecordingPort::AnswerAsCard({});
        Application()->SetResponder([this](const MessageBoxRequest& r) {
            m_boxes.push_back(r.text);
            return IDOK;
        });
    }
    void TearDown() override
    {
        Application()->SetResponder({});
        RecordingPort::Reset();
    }

    // Types a base address, clicks Init, and forgets what Init wrote.
    void initAt(const QString& base)
    {
        m_form.BaseEdit->setText(base);
        m_form.InitButton->click();
        RecordingPort::Reset();
    }

    // Makes the next poll read these counts, channel 0 first (three latch bytes, low first).
    static void scriptCounts(const std::array<std::int32_t, 8>& counts, unsigned short base = 0x300)
    {
        for (int ch = 0; ch < 8; ++ch) {
            const auto v = static_cast<std::uint32_t>(counts[ch]);
            RecordingPort::ScriptRead(static_cast<unsigned short>(base + 2 * ch),
                                      {static_cast<unsigned char>(v),
                                       static_cast<unsigned char>(v >> 8),
                                       static_cast<unsigned char>(v >> 16)});
        }
    }

    void poll() { m_form.TheTimeTimer(m_form.TheTime); }

    void showAndSettle()
    {
        m_form.Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_form));
        QApplication::processEvents();
    }

    static bool wrote(const PortAccess& a, unsigned short port, unsigned char value)
    {
        return a.kind == PortAccess::Out && a.port == port && a.value == value;
    }

    TForm1 m_form;
    std::vector<QString> m_boxes;
};
