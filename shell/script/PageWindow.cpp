/*
 * Keeps a web window's handle, kind and rect, and forwards loading and closing to WebWindows. A
 * handle of zero stands for no window, and load and close then do nothing. isLoadedAsAddress
 * chooses between loading the text as an address and as an HTML document.
 */
#include "PageWindow.h"

#include "Text.h"

namespace quillorbit {

namespace {

bool startsWithIgnoringCase(std::u16string_view text, std::u16string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z')
            c += u'a' - u'A';
        if (c != prefix[i])
            return false;
    }
    return true;
}

} // namespace

bool isLoadedAsAddress(std::u16string_view text)
{
    return startsWithIgnoringCase(text, u"http://") || startsWithIgnoringCase(text, u"https://") || startsWithIgnoringCase(text, u"file:///");
}

PageWindow::PageWindow(WebWindows& windows, protocol::WindowKind kind, const ScreenRect& rect)
    : m_windows(windows)
    , m_kind(kind)
    , m_rect(rect)
    , m_handle(windows.createWebWindow(kind, rect))
{
}

PageWindow::PageWindow(WebWindows& windows, protocol::WindowKind kind, const ScreenRect& rect, WindowHandle handle)
    : m_windows(windows)
    , m_kind(kind)
    , m_rect(rect)
    , m_handle(handle)
{
}

void PageWindow::load(const std::u16string& text)
{
    if (!m_handle)
        return;
    if (isLoadedAsAddress(text))
        m_windows.loadUri(m_handle, utf16ToUtf8(text));
    else
        m_windows.loadHtml(m_handle, utf16ToUtf8(text));
}

void PageWindow::close()
{
    if (m_handle)
        m_windows.destroyWindow(m_handle);
    // Zeroing the handle turns any later load or close into a no-op.
    m_handle = 0;
}

} // namespace quillorbit
