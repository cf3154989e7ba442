// The Win32 window: geometry to the table, captions in both languages, one bold step, the
// log, changes handed over from another thread, and captions that fit their boxes.
#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

#include "platform/windows/wide_text.h"
#include "window/win32/main_form.h"

namespace {

using Args = std::vector<std::string>;

RunOptions Language(bool korean) {
    RunOptions options;
    options.ReadUseKorean = [korean] { return korean; };
    return options;
}

RECT PlaceOf(const TMainForm& form, HWND control) {
    RECT box{};
    GetWindowRect(control, &box);
    MapWindowPoints(nullptr, form.Window, reinterpret_cast<POINT*>(&box), 2);
    return box;
}

std::string TextOf(HWND control) {
    wchar_t text[512] = {};
    const int length = GetWindowTextW(control, text, 512);
    return CodePageFromWide(std::wstring_view(text, static_cast<std::size_t>(length)), CP_UTF8);
}

bool QuitSeen = false;

// Handles the window's messages until done() holds or the time is up.
template <typename Condition> bool PumpUntil(Condition done, DWORD limitMs = 10000) {
    const DWORD start = GetTickCount();
    MSG message{};
    while (!done()) {
        if (GetTickCount() - start > limitMs) {
            return false;
        }
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            QuitSeen = QuitSeen || message.message == WM_QUIT;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(1);
    }
    return true;
}

TEST(Win32MainWindow, GeometryToThePixel) {
    TMainForm form(Args{"http://127.0.0.1:9/upd/list.txt"}, Language(false));
    RECT client{};
    GetClientRect(form.Window, &client);
    EXPECT_EQ(client.right, 549);
    EXPECT_EQ(client.bottom, 352);
    EXPECT_EQ(GetWindowLongW(form.Window, GWL_STYLE) & WS_SYSMENU, 0); // no title-bar buttons
    EXPECT_EQ(GetWindowLongW(form.Window, GWL_STYLE) & WS_THICKFRAME, 0);
    wchar_t caption[64] = {};
    GetWindowTextW(form.Window, caption, 64);
    EXPECT_STREQ(caption, L"Corvane");
    struct Placed {
        HWND Control;
        RECT Box; // left, top, right, bottom in the window's client area
    };
    // The heading may grow to the white panel's edge where the font is wider than Tahoma.
    const RECT heading = PlaceOf(form, form.Label1);
    EXPECT_EQ(heading.left, 8);
    EXPECT_EQ(heading.top, 8);
    EXPECT_EQ(heading.bottom, 28);
    EXPECT_GE(heading.right, 185);
    EXPECT_LE(heading.right, 193);
    const Placed controls[] = {
        {form.LabelSeq[0], {24, 64, 185, 84}},
        {form.LabelSeq[4], {24, 192, 185, 212}},
        {form.Label7, {199, 336, 541, 353}},
        {form.ImageLogo, {112, 280, 176, 344}},
        {form.EditLog, {199, 112, 541, 330}},
        {form.GroupBox1, {199, 8, 541, 106}},
        {form.LabelCurrentFileName, {215, 24, 528, 37}},
        {form.ProgressBarFile, {215, 57, 441, 72}},
        {form.LabelFileCounts, {447, 59, 526, 72}},
        {form.ProgressBarFileCounts, {215, 78, 526, 93}},
    };
    for (const Placed& placed : controls) {
        const RECT box = PlaceOf(form, placed.Control);
        EXPECT_EQ(box.left, placed.Box.left);
        EXPECT_EQ(box.top, placed.Box.top);
        EXPECT_EQ(box.right, placed.Box.right);
        EXPECT_EQ(box.bottom, placed.Box.bottom);
    }
    EXPECT_FALSE(form.TimerSeqEnabled);
}

TEST(Win32MainWindow, CaptionsInBothLanguages) {
    TMainForm english(Args{"http://127.0.0.1:9/upd/list.txt"}, Language(false));
    EXPECT_EQ(TextOf(english.Label1), "* Internet updating sequence");
    EXPECT_EQ(TextOf(english.LabelSeq[1]), "Receving update lists");
    EXPECT_EQ(TextOf(english.GroupBox1), "Files");
    EXPECT_EQ(TextOf(english.LabelCurrentFileName), "NO FILE");

    TMainForm korean(Args{"http://127.0.0.1:9/upd/list.txt"}, Language(true));
    EXPECT_EQ(TextOf(korean.Label1), "Corvane");
    EXPECT_EQ(TextOf(korean.LabelSeq[0]), "서버에 접속");
    EXPECT_EQ(TextOf(korean.LabelSeq[4]), "설치 종료");
    EXPECT_EQ(TextOf(korean.GroupBox1), "설치 정보");
    EXPECT_EQ(TextOf(korean.LabelCurrentFileName), "파일 없음");
    EXPECT_EQ(TextOf(korean.Label7), TextOf(english.Label7));
    EXPECT_EQ(korean.Run->LogLines.size(), 0u);
}

TEST(Win32MainWindow, HighlightStepLeavesOneOrNoLabelBold) {
    TMainForm form(Args{"http://127.0.0.1:9/upd/list.txt"}, Language(false));
    const auto isBold = [](HWND label) {
        LOGFONTW font{};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)), sizeof font,
                   &font);
        return font.lfWeight >= FW_BOLD;
    };
    for (int step : {3, 4, 0, 6, 1, 5, -1, 2}) {
        form.HighlightStep(step);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(isBold(form.LabelSeq[static_cast<std::size_t>(i)]), i + 1 == step)
                << "step " << step;
        }
    }
    EXPECT_TRUE(isBold(form.Label1));
}

TEST(Win32MainWindow, LogKeepsOrderAndEmptyLines) {
    TMainForm form(Args{"http://127.0.0.1:9/upd/list.txt"}, Language(false));
    for (const char* line : {"first", "", "한글 줄", "last"}) {
        form.Run->AddLog(line);
    }
    EXPECT_EQ(SendMessageW(form.EditLog, EM_GETLINECOUNT, 0, 0), 4);
    wchar_t third[64] = {};
    *reinterpret_cast<WORD*>(third) = 63;
    const LRESULT length =
        SendMessageW(form.EditLog, EM_GETLINE, 2, reinterpret_cast<LPARAM>(third));
    EXPECT_EQ(CodePageFromWide(std::wstring_view(third, static_cast<std::size_t>(length)), CP_UTF8)
                  .substr(0, 10),
              "한글 줄");
}

TEST(Win32MainWindow, ChangesFromAnotherThreadArriveInOrderWithTheHandBackLast) {
    TMainForm form(Args{"http://127.0.0.1:9/upd/list.txt"}, Language(false));
    std::vector<int> seen;
    constexpr int Count = 2000;
    std::thread worker([&form, &seen] {
        for (int i = 0; i < Count; ++i) {
            form.OnUiThread([&seen, i] { seen.push_back(i); });
        }
        form.OnUiThread([&form] { form.EnableSeqTimer(true); });
    });
    worker.join();
    ASSERT_TRUE(PumpUntil([&form] { return form.TimerSeqEnabled; }));
    form.EnableSeqTimer(false);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(Count));
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST(Win32MainWindow, NoArgumentClosesAtTheFirstTickAndOnlyThen) {
    TMainForm form(Args{"  "}, Language(false));
    form.Show();
    EXPECT_TRUE(form.TimerSeqEnabled);
    SendMessageW(form.Window, WM_CLOSE, 0, 0); // a close from outside is refused
    EXPECT_TRUE(IsWindow(form.Window));
    EXPECT_TRUE(PumpUntil([&form] { return !IsWindow(form.Window); }));
    EXPECT_TRUE(PumpUntil([] { return QuitSeen; })); // the run's close ends the loop
}

// Nobody may be there to press OK: the box closes by itself, as it was shown.
TEST(Win32MainWindow, TheErrorBoxClosesByItself) {
    using namespace std::chrono_literals;
    RunOptions options = Language(false);
    options.ErrorBoxTimeout = 500ms;
    TMainForm form(Args{"http://127.0.0.1:9/upd/list.txt"}, options);
    std::string text;
    bool stillOpen = false;
    std::thread watcher([&] {
        for (int i = 0; i < 400; ++i) { // 20 s: a box still there then fails the test
            const HWND box = FindWindowW(L"#32770", L"Tarvo");
            if (box != nullptr && text.empty()) {
                text = TextOf(GetDlgItem(box, 0xFFFF)); // the box's message
            }
            if (box == nullptr && !text.empty()) {
                return;
            }
            Sleep(50);
        }
        if (const HWND box = FindWindowW(L"#32770", L"Tarvo")) {
            stillOpen = true;
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
    });
    const DWORD start = GetTickCount();
    form.ShowErrorBox("The log file x.log cannot be written.");
    const DWORD elapsed = GetTickCount() - start;
    watcher.join();
    EXPECT_GE(elapsed, 450u);
    EXPECT_FALSE(stillOpen);
    EXPECT_EQ(text, "The log file x.log cannot be written.");
}

TEST(Win32MainWindow, CaptionsFitTheirBoxes) {
    for (const bool korean : {false, true}) {
        SCOPED_TRACE(korean ? "Korean" : "English");
        TMainForm form(Args{"http://127.0.0.1:9/upd/list.txt"}, Language(korean));
        std::vector<HWND> labels(form.LabelSeq.begin(), form.LabelSeq.end());
        labels.push_back(form.Label1);
        labels.push_back(form.Label7);
        for (int bold = 0; bold < 2; ++bold) {
            form.HighlightStep(bold == 0 ? 0 : 1);
            for (HWND label : labels) {
                const HDC context = GetDC(label);
                SelectObject(context,
                             reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
                wchar_t text[256] = {};
                const int length = GetWindowTextW(label, text, 256);
                SIZE extent{};
                GetTextExtentPoint32W(context, text, length, &extent);
                ReleaseDC(label, context);
                RECT box{};
                GetClientRect(label, &box);
                EXPECT_LE(extent.cx, box.right) << TextOf(label);
            }
        }
    }
}

} // namespace
