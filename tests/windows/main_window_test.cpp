// The Win32 window: geometry to the table, captions in both languages, one bold step, the
// log, changes handed over from another thread, and captions that fit their boxes.
#include <gtest/gtest.h>

#include <windows.h>

#include <richedit.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/windows/wide_text.h"
#include "window/win32/main_form.h"

namespace {

using Args = std::vector<std::string>;

// Fixes the language for a form by answering ReadUseKorean with a constant. The flag is captured
// by value because the options outlive this call.
RunOptions Language(bool korean) {
    RunOptions options;
    options.ReadUseKorean = [korean] { return korean; };
    return options;
}

// GetWindowRect answers in screen coordinates. A null source window makes MapWindowPoints convert
// from the screen to the form's client area, taking the RECT as two points.
RECT PlaceOf(const TMainForm& form, HWND control) {
    RECT box{};
    GetWindowRect(control, &box);
    MapWindowPoints(nullptr, form.Window, reinterpret_cast<POINT*>(&box), 2);
    return box;
}

// GetWindowTextW returns the length without the terminator and cuts a text at 511 characters. The
// result is UTF-8 so that it compares directly with the literals in the tests.
std::string TextOf(HWND control) {
    wchar_t text[512] = {};
    const int length = GetWindowTextW(control, text, 512);
    return CodePageFromWide(std::wstring_view(text, static_cast<std::size_t>(length)), CP_UTF8);
}

// A control that was never given a font answers WM_GETFONT with null; the structure then stays
// zeroed, with height and weight 0.
LOGFONTW FontOf(HWND control) {
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font,
               &font);
    return font;
}

// Reads the size of the bitmap itself, not of the control showing it, so a small picture merely
// stretched to a larger box would be noticed.
BITMAP LogoOf(const TMainForm& form) {
    BITMAP logo{};
    GetObjectW(
        reinterpret_cast<HBITMAP>(SendMessageW(form.ImageLogo, STM_GETIMAGE, IMAGE_BITMAP, 0)),
        sizeof logo, &logo);
    return logo;
}

// PeekMessageW takes WM_QUIT out of the queue, so PumpUntil notes it here for a later condition to
// ask about.
bool QuitSeen = false;

// Handles the window's messages until done() holds or the time is up.
template <typename Condition> bool PumpUntil(Condition done, DWORD limitMs = 10000) {
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32 ms.
    const DWORD start = GetTickCount();
    MSG message{};
    // The condition is tested before any message is handled, and again only once the queue has
    // been emptied. One that already holds therefore returns at once, leaving the queue as it was.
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

// The screen's DPI this run expects (the Wine prefix's LogPixels, set by the test that starts
// it at another scale); 96 by default, where every size is the designer's to the pixel.
int ExpectedDpi() {
    const char* dpi = std::getenv("CORVANE_TEST_DPI");
    return dpi != nullptr ? std::atoi(dpi) : 96;
}

// MulDiv rounds to the nearest pixel where plain integer division would cut off: at 144 DPI, 549
// becomes 823.5 and so 824.
int Scaled(int pixels) {
    return MulDiv(pixels, ExpectedDpi(), 96);
}

// Scales the edges, not the width and height, and the two can differ by a pixel. At 120 DPI the
// edges 199 and 541 become 249 and 676, a width of 427, while the width 342 scaled alone would
// give 428.
RECT Scaled(RECT box) {
    return {Scaled(box.left), Scaled(box.top), Scaled(box.right), Scaled(box.bottom)};
}

// The window's client area as a 24-bit BMP file, for the pictures in docs/.
void SaveClientPicture(HWND window, const std::string& path) {
    RECT client{};
    GetClientRect(window, &client);
    const HDC screen = GetDC(window);
    const HDC memory = CreateCompatibleDC(screen);
    const HBITMAP picture = CreateCompatibleBitmap(screen, client.right, client.bottom);
    const HGDIOBJ previous = SelectObject(memory, picture);
    BitBlt(memory, 0, 0, client.right, client.bottom, screen, 0, 0, SRCCOPY);
    // GetDIBits needs a bitmap that is not selected into a device context, so the previous one
    // goes back first.
    SelectObject(memory, previous);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = client.right;
    // A positive height means rows run from the bottom up. GetDIBits fills the buffer in that
    // order, so it can be written to the file unchanged.
    header.biHeight = client.bottom;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    // BMP rows are padded to a multiple of four bytes: a width of 549 needs 1647 bytes and gets
    // 1648. A buffer sized without the padding would be too small for GetDIBits.
    const int stride = (client.right * 3 + 3) & ~3;
    std::string pixels(static_cast<std::size_t>(stride * client.bottom), '\0');
    GetDIBits(memory, picture, 0, static_cast<UINT>(client.bottom), pixels.data(),
              reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
    BITMAPFILEHEADER file{
        0x4D42, static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof header + pixels.size()), 0, 0,
        sizeof(BITMAPFILEHEADER) + sizeof header};
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
    // Each object is released by the counterpart of the call that made it: DeleteDC for the
    // created context, ReleaseDC for the one borrowed from the window.
    DeleteObject(picture);
    DeleteDC(memory);
    ReleaseDC(window, screen);
}

// Every position and size is the designer's at 96 DPI and scales with the screen (rounded);
// the fonts and the logo (drawn for the larger sizes, never stretched from 64 x 64) too.
TEST(Win32MainWindow, GeometryToThePixel) {
    TMainForm form(Args{"http://127.0.0.1:9/upd/list.txt"}, Language(false));
    RECT client{};
    GetClientRect(form.Window, &client);
    EXPECT_EQ(client.right, Scaled(549));
    EXPECT_EQ(client.bottom, Scaled(352));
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
    EXPECT_EQ(heading.left, Scaled(8));
    EXPECT_EQ(heading.top, Scaled(8));
    EXPECT_EQ(heading.bottom, Scaled(28));
    EXPECT_GE(heading.right, Scaled(185));
    EXPECT_LE(heading.right, Scaled(193));
    // Boxes are written at 96 DPI and scaled in the loop below. The first and last step labels
    // stand for the column: from 64 to 192 over four steps is 32 pixels a step.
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
        const RECT expected = Scaled(placed.Box);
        EXPECT_EQ(box.left, expected.left);
        EXPECT_EQ(box.top, expected.top);
        EXPECT_EQ(box.right, expected.right);
        EXPECT_EQ(box.bottom, expected.bottom);
    }
    // A negative lfHeight asks for a character height rather than a cell height, hence the sign;
    // at 144 DPI, 11 becomes 16.5 and the expected value is -17.
    EXPECT_EQ(FontOf(form.LabelSeq[0]).lfHeight, -Scaled(11));
    EXPECT_EQ(LogoOf(form).bmWidth, Scaled(64));
    EXPECT_EQ(LogoOf(form).bmHeight, Scaled(64));
    EXPECT_FALSE(form.TimerSeqEnabled);

    // A picture of it, shown as in a run, when one is asked for.
    if (const char* picture = std::getenv("CORVANE_TEST_PICTURE")) {
        for (const char* line :
             {"Corvane Program.", "Preparing to installation ...", "connecting to server",
              "Recieving datas from server ...", "The update is signed by the publisher.",
              "Total 3 files found.", "> downloading setup.exe ...."}) {
            form.AddLog(line);
        }
        form.HighlightStep(4);
        form.ShowCurrentFileName("setup.exe");
        form.ShowFileCounts("1/3");
        SetBarPosition(form.ProgressBarFile, 60);
        SetBarPosition(form.ProgressBarFileCounts, 33);
        ShowWindow(form.Window, SW_SHOWNOACTIVATE); // no activation: the run stays unstarted
        // A condition that never holds turns PumpUntil into a plain wait of 500 ms that still
        // handles messages, which gives the window time to paint before it is copied.
        PumpUntil([] { return false; }, 500);
        SaveClientPicture(form.Window, picture);
    }
}

// Moved to a screen of another scale, the window lays itself out again for it (Wine has one
// DPI for all screens, so the system's message is sent here as Windows would send it).
TEST(Win32MainWindow, ADpiChangeLaysTheWindowOutAgain) {
    TMainForm form(Args{"http://127.0.0.1:9/upd/list.txt"}, Language(false));
    // Half as much again as the run's own scale, so 96 becomes 144 and the layout has to change
    // whatever DPI the run started with.
    const int dpi = ExpectedDpi() * 3 / 2;
    const auto at = [dpi](int pixels) { return MulDiv(pixels, dpi, 96); };
    RECT suggested{};
    GetWindowRect(form.Window, &suggested);
    // This is the outer size offered to the window, frame included. The client area is still
    // expected to be exactly 549 by 352 scaled, 824 by 528 at 144 DPI.
    suggested.right = suggested.left + at(560);
    suggested.bottom = suggested.top + at(380);
    // SendMessageW returns after the window has handled the message, so the new layout can be
    // measured without pumping.
    SendMessageW(form.Window, 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(dpi, dpi),
                 reinterpret_cast<LPARAM>(&suggested));
    RECT client{};
    GetClientRect(form.Window, &client);
    EXPECT_EQ(client.right, at(549));
    EXPECT_EQ(client.bottom, at(352));
    const RECT log = PlaceOf(form, form.EditLog);
    EXPECT_EQ(log.left, at(199));
    EXPECT_EQ(log.top, at(112));
    EXPECT_EQ(log.right, at(541));
    EXPECT_EQ(log.bottom, at(330));
    EXPECT_EQ(FontOf(form.LabelSeq[0]).lfHeight, -at(11));
    EXPECT_EQ(LogoOf(form).bmWidth, at(64));
}

TEST(Win32MainWindow, CaptionsInBothLanguages) {
    TMainForm english(Args{"http://127.0.0.1:9/upd/list.txt"}, Language(false));
    // Captions are compared letter for letter, so a change of wording in the form has to be made
    // here too.
    EXPECT_EQ(TextOf(english.Label1), "* Internet updating sequence");
    EXPECT_EQ(TextOf(english.LabelSeq[1]), "Receving update lists");
    EXPECT_EQ(TextOf(english.GroupBox1), "Files");
    EXPECT_EQ(TextOf(english.LabelCurrentFileName), "NO FILE");

    // The English form is still alive here, so the language has to belong to the form and not to
    // the whole process.
    TMainForm korean(Args{"http://127.0.0.1:9/upd/list.txt"}, Language(true));
    EXPECT_EQ(TextOf(korean.Label1), "Corvane");
    EXPECT_EQ(TextOf(korean.LabelSeq[0]), "서버에 접속");
    EXPECT_EQ(TextOf(korean.LabelSeq[4]), "설치 종료");
    EXPECT_EQ(TextOf(korean.GroupBox1), "설치 정보");
    EXPECT_EQ(TextOf(korean.LabelCurrentFileName), "파일 없음");
    EXPECT_EQ(TextOf(korean.Label7), TextOf(english.Label7));
    // Building the form must not log anything by itself.
    EXPECT_EQ(korean.Run->LogLines.size(), 0u);
}

TEST(Win32MainWindow, HighlightStepLeavesOneOrNoLabelBold) {
    TMainForm form(Args{"http://127.0.0.1:9/upd/list.txt"}, Language(false));
    const auto isBold = [](HWND label) { return FontOf(label).lfWeight >= FW_BOLD; };
    // Steps count from 1, so step 3 means LabelSeq[2]. The order jumps forward and back to show
    // that the former label loses its bold, and 0, 6 and -1 match no label and must leave all five
    // plain.
    for (int step : {3, 4, 0, 6, 1, 5, -1, 2}) {
        form.HighlightStep(step);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(isBold(form.LabelSeq[static_cast<std::size_t>(i)]), i + 1 == step)
                << "step " << step;
        }
    }
    // The heading is bold on its own account and must stay so after the steps have changed.
    EXPECT_TRUE(isBold(form.Label1));
}

TEST(Win32MainWindow, LogKeepsOrderAndEmptyLines) {
    TMainForm form(Args{"http://127.0.0.1:9/upd/list.txt"}, Language(false));
    for (const char* line : {"first", "", "한글 줄", "last"}) {
        form.Run->AddLog(line);
    }
    // Four lines for four calls: the empty one counts, and a line break added after the last would
    // make it five.
    EXPECT_EQ(SendMessageW(form.EditLog, EM_GETLINECOUNT, 0, 0), 4);
    // EM_GETLINE reads the buffer's capacity from its first word and adds no terminator, so the
    // returned length decides where the text ends.
    wchar_t third[64] = {};
    *reinterpret_cast<WORD*>(third) = 63;
    const LRESULT length =
        SendMessageW(form.EditLog, EM_GETLINE, 2, reinterpret_cast<LPARAM>(third));
    // The ten bytes are the whole expected text in UTF-8, three Korean syllables of three bytes
    // and a space; cutting there drops a line break that may follow.
    EXPECT_EQ(CodePageFromWide(std::wstring_view(third, static_cast<std::size_t>(length)), CP_UTF8)
                  .substr(0, 10),
              "한글 줄");
}

// A line longer than the pane (the elevation notice) never leaves the pane scrolled sideways:
// every later line shows from its first character.
TEST(Win32MainWindow, ALongLineLeavesThePaneAtItsLeftEdge) {
    TMainForm form(Args{"http://127.0.0.1:9/upd/list.txt"}, Language(false));
    ShowWindow(form.Window, SW_SHOWNOACTIVATE);
    for (const char* line : {"Corvane Program.", "Preparing to installation ...",
                             "This folder cannot be written; asking for administrator rights.",
                             "connecting to server", "Recieving datas from server ..."}) {
        form.Run->AddLog(line);
    }
    PumpUntil([] { return false; }, 300);
    // Starts at -1 so that a message nobody answers fails the check instead of passing as 0.
    POINT scrolled{-1, -1};
    SendMessageW(form.EditLog, EM_GETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&scrolled));
    EXPECT_EQ(scrolled.x, 0);
    if (const char* picture = std::getenv("CORVANE_TEST_LOG_PICTURE")) {
        SaveClientPicture(form.Window, picture);
    }
}

TEST(Win32MainWindow, ChangesFromAnotherThreadArriveInOrderWithTheHandBackLast) {
    TMainForm form(Args{"http://127.0.0.1:9/upd/list.txt"}, Language(false));
    std::vector<int> seen;
    constexpr int Count = 2000;
    // The list has no lock: the worker only hands over functions, and these append to it when the
    // window's thread runs them.
    std::thread worker([&form, &seen] {
        for (int i = 0; i < Count; ++i) {
            form.OnUiThread([&seen, i] { seen.push_back(i); });
        }
        // Handed over last, so the timer being on tells the pump below that the 2000 changes
        // before it have been run.
        form.OnUiThread([&form] { form.EnableSeqTimer(true); });
    });
    // Joined before any message is pumped, so OnUiThread must not wait for its function to run; if
    // it did, both threads would wait for each other here.
    worker.join();
    ASSERT_TRUE(PumpUntil([&form] { return form.TimerSeqEnabled; }));
    form.EnableSeqTimer(false);
    // The size shows a lost change, the sort check one that overtook another.
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(Count));
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST(Win32MainWindow, NoArgumentClosesAtTheFirstTickAndOnlyThen) {
    // An argument of nothing but blanks counts as no argument.
    TMainForm form(Args{"  "}, Language(false));
    form.Show();
    EXPECT_TRUE(form.TimerSeqEnabled);
    SendMessageW(form.Window, WM_CLOSE, 0, 0); // a close from outside is refused
    EXPECT_TRUE(IsWindow(form.Window));
    // The timer's tick arrives as a message, so the window can go only while the pump is running.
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
    // ShowErrorBox keeps this thread until the box is gone, so a second thread has to watch it.
    // The main thread reads the results only after the join, which is why they need no lock.
    std::thread watcher([&] {
        for (int i = 0; i < 400; ++i) { // 20 s: a box still there then fails the test
            const HWND box = FindWindowW(L"#32770", L"Tarvo");
            // The text is read once, and having it also records that the box was seen. Its absence
            // counts as closed only after that; before, it has simply not opened yet.
            if (box != nullptr && text.empty()) {
                text = TextOf(GetDlgItem(box, 0xFFFF)); // the box's message
            }
            if (box == nullptr && !text.empty()) {
                return;
            }
            Sleep(50);
        }
        // A box that is still open is closed with OK, since otherwise ShowErrorBox would not
        // return and the test would hang instead of failing.
        if (const HWND box = FindWindowW(L"#32770", L"Tarvo")) {
            stillOpen = true;
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
    });
    const DWORD start = GetTickCount();
    form.ShowErrorBox("The log file x.log cannot be written.");
    const DWORD elapsed = GetTickCount() - start;
    watcher.join();
    // A little below the 500 ms asked for, because GetTickCount advances in steps of some 10 to 16
    // ms and can show less than really passed.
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
        // Two passes: step 0 leaves the step labels plain, step 1 makes the first one bold, as
        // bold text usually runs wider.
        for (int bold = 0; bold < 2; ++bold) {
            form.HighlightStep(bold == 0 ? 0 : 1);
            for (HWND label : labels) {
                const HDC context = GetDC(label);
                // A fresh device context carries the system font, so the label's own font must be
                // selected or the width measured would be that of other letters.
                SelectObject(context,
                             reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
                wchar_t text[256] = {};
                const int length = GetWindowTextW(label, text, 256);
                SIZE extent{};
                GetTextExtentPoint32W(context, text, length, &extent);
                ReleaseDC(label, context);
                RECT box{};
                GetClientRect(label, &box);
                // A client rectangle starts at 0, so its right edge is the label's width. The text
                // is measured as a single line.
                EXPECT_LE(extent.cx, box.right) << TextOf(label);
            }
        }
    }
}

} // namespace
