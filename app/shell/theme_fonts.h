#pragma once

namespace zestrel {

// A text style of the theme: a pixel size and a weight that Theme.qml gives its controls' and
// views' text.
struct ThemeTextStyle {
    int pixelSize;
    int weight;
};

// Every text style of Theme.qml, of the controls that set a weight of their own, and the title
// bar's back arrow. Kept here as well so that their fonts can be loaded before the first view
// asks for them; a test holds the list to Theme.qml.
inline constexpr ThemeTextStyle themeTextStyles[] = {
    {12, 400}, {14, 400}, {14, 600}, {16, 400}, {16, 600}, {22, 600}, {28, 400},
};

// Loads the application font in each of those styles, and shapes a word with it, on the calling
// thread: fonts are cached per thread, so this is for the GUI thread while it waits anyway. The
// first view's text then finds them ready instead of matching and opening each font itself.
void loadThemeFonts();

} // namespace zestrel
