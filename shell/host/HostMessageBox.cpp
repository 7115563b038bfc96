#include "HostMessageBox.h"

#include "GObjectPtr.h"
#include "HostShell.h"
#include "HostWindow.h"
#include "ProcessProtocol.h"

namespace quillorbit {

namespace {

constexpr char kTitle[] = "Quillorbit";
// What a window manager's title bar needs beside the title itself: an icon and three buttons, with
// their margins.
constexpr int kTitleBarRoom = 160;

void answer(WebKitUserMessage* request, bool confirmed)
{
    webkit_user_message_send_reply(request, webkit_user_message_new(protocol::kMessageBoxAnswer, protocol::encode(protocol::MessageBoxAnswer { confirmed })));
}

// The title's width in a bold font a little larger than the box's own, as title bars draw it.
int titleWidth(GtkWidget* box)
{
    auto layout = GObjectPtr<PangoLayout>::adopt(gtk_widget_create_pango_layout(box, kTitle));
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    pango_attr_list_insert(attributes, pango_attr_scale_new(1.2));
    pango_layout_set_attributes(layout.get(), attributes);
    pango_attr_list_unref(attributes);
    int width = 0;
    pango_layout_get_pixel_size(layout.get(), &width, nullptr);
    return width;
}

// The box of one request; it frees itself once the request is answered.
class MessageBox {
public:
    MessageBox(HostWindow& owner, const MonitorList& monitors, WebKitUserMessage* request, const protocol::MessageBoxRequest& m)
        : m_request(request)
        , m_owner(GTK_WIDGET(owner.window()))
        , m_view(owner.view())
    {
        GtkWindow* ownerWindow = owner.window();
        bool feed = owner.kind() == protocol::WindowKind::Feed;
        m_box = gtk_message_dialog_new(feed ? nullptr : ownerWindow, GtkDialogFlags(0), GTK_MESSAGE_OTHER,
            m.kind == protocol::MessageBoxKind::Confirm ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", m.text.c_str());
        GtkWindow* box = GTK_WINDOW(m_box);
        gtk_window_set_title(box, kTitle);
        gtk_window_set_keep_above(box, TRUE);
        gtk_widget_set_size_request(m_box, titleWidth(m_box) + kTitleBarRoom, -1);

        // GTK's modality holds within a window group: the box's group is its owner's alone.
        if (!gtk_window_has_group(ownerWindow)) {
            auto group = GObjectPtr<GtkWindowGroup>::adopt(gtk_window_group_new());
            gtk_window_group_add_window(group.get(), ownerWindow);
        }
        gtk_window_group_add_window(gtk_window_get_group(ownerWindow), box);

        if (feed) {
            // The feed window is 1 by 1, hidden and takes no input: the box stands on its own.
            GtkRequisition size;
            gtk_widget_get_preferred_size(m_box, nullptr, &size);
            int32_t x, y;
            monitors.placeOnScreen(0, (monitors.primary().width() - size.width) / 2, (monitors.primary().height() - size.height) / 2, x, y);
            gtk_window_move(box, x, y);
        } else {
            gtk_window_set_modal(box, TRUE);
            gtk_window_set_position(box, GTK_WIN_POS_CENTER_ON_PARENT);
        }

        g_signal_connect(m_box, "response", G_CALLBACK(responded), this);
        g_signal_connect(m_owner, "destroy", G_CALLBACK(ownerGone), this);
        g_signal_connect(m_view, "load-changed", G_CALLBACK(loadChanged), this);
        gtk_widget_show(m_box);
        gtk_window_present(box);
    }

    MessageBox(const MessageBox&) = delete;
    MessageBox& operator=(const MessageBox&) = delete;

private:
    ~MessageBox()
    {
        g_signal_handlers_disconnect_by_data(m_box, this);
        g_signal_handlers_disconnect_by_data(m_owner, this);
        g_signal_handlers_disconnect_by_data(m_view, this);
        gtk_widget_destroy(m_box);
    }

    void finish(bool confirmed)
    {
        answer(m_request.get(), confirmed);
        delete this;
    }

    static void responded(GtkDialog*, int response, gpointer self)
    {
        static_cast<MessageBox*>(self)->finish(response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK);
    }

    static void ownerGone(GtkWidget*, gpointer self)
    {
        static_cast<MessageBox*>(self)->finish(false);
    }

    // The page that asked has a new document: its call is over.
    static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self)
    {
        if (event == WEBKIT_LOAD_COMMITTED)
            static_cast<MessageBox*>(self)->finish(false);
    }

    GObjectPtr<WebKitUserMessage> m_request;
    GtkWidget* m_owner;
    WebKitWebView* m_view;
    GtkWidget* m_box { nullptr };
};

} // namespace

void showMessageBox(HostWindow& owner, const MonitorList& monitors, WebKitUserMessage* request)
{
    GVariant* payload = webkit_user_message_get_parameters(request);
    auto m = protocol::decodeMessageBoxRequest(payload);
    if (!m)
        reportUndecodable(protocol::kMessageBoxRequest, payload);
    if (!m || !owner.window()) {
        answer(request, false);
        return;
    }
    new MessageBox(owner, monitors, request, *m);
}

} // namespace quillorbit
