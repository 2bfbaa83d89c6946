/*
 * Maps a style's button bits to the answers its buttons give, and keeps the one installed service
 * in a file-level pointer.
 */
#include "platform/msgbox/MessageService.h"

namespace {
MessageService* g_installed = nullptr;
}  // namespace

// Example: style 260 (YesNo with DefaultButton2) gives Yes here.
int FirstButtonAnswer(int style) {
    return (style & MsgStyle::Buttons) == MsgStyle::YesNo ? MsgAnswer::Yes : MsgAnswer::Ok;
}

int SecondButtonAnswer(int style) {
    switch (style & MsgStyle::Buttons) {
        case MsgStyle::YesNo:
            return MsgAnswer::No;
        case MsgStyle::OkCancel:
            return MsgAnswer::Cancel;
        default:
            return MsgAnswer::Ok;  // a box with one button
    }
}

// On an OK box, DefaultButton2 still answers Ok.
int DefaultAnswer(int style) {
    return (style & MsgStyle::DefaultButton2) ? SecondButtonAnswer(style) : FirstButtonAnswer(style);
}

void MessageService::Open(const QString& text, int style, const QString& title,
                          std::function<void(int)> answered) {
    // Blocks until Show returns.
    const int answer = Show(text, style, title);
    if (answered) answered(answer);
}

void InstallMessageService(MessageService* service) {
    // Replaces any earlier service without deleting it.
    g_installed = service;
}

MessageService* InstalledMessageService() {
    return g_installed;
}
