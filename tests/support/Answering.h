#pragma once

#include <QList>

#include "Application.h"

// Answers every message box with `answer` while it lives, and records what was asked.
struct Answering
{
    QList<MessageBoxRequest> asked;
    explicit Answering(int answer)
    {
        Application()->SetResponder([this, answer](const MessageBoxRequest& r) {
            asked.append(r);
            return answer;
        });
    }
    ~Answering() { Application()->SetResponder(nullptr); }
};
