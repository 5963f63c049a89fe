// Asks every viewable top-level window whose title contains the given text to close, the way a
// window manager's close button does (WM_DELETE_WINDOW). Exits 2 when no window matched.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Interns the named atom, creating it if the server lacks it (only_if_exists is 0); a failed
// request yields XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    // xcb allocates each reply for the caller to free; std::free on a null reply does nothing, so
    // the error path needs no branch.
    xcb_intern_atom_reply_t* reply
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

std::string title(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property)
{
    // The length argument counts 4-byte units, so at most 4096 bytes of title are read. Type ANY
    // accepts both UTF8_STRING and STRING titles. The bytes are copied unconverted, and a missing
    // property gives an empty string.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    std::string text;
    if (reply)
        text.assign(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    std::free(reply);
    return text;
}

bool viewable(xcb_connection_t* connection, xcb_window_t window)
{
    xcb_get_window_attributes_reply_t* reply
        = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    // Viewable means mapped with every ancestor mapped, so unmapped or iconified windows never
    // match.
    bool result = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return result;
}

struct Closer {
    xcb_connection_t* connection;
    const char* needle;
    xcb_atom_t protocols, deleteWindow, netName;
    int closed = 0;

    void walk(xcb_window_t window)
    {
        // _NET_WM_NAME is preferred; WM_NAME is read only when that comes back empty.
        std::string name = title(connection, window, netName);
        if (name.empty())
            name = title(connection, window, XCB_ATOM_WM_NAME);
        // The match is a case-sensitive substring test, and an empty needle matches every titled
        // window. Viewability is queried last because it costs another round trip.
        if (!name.empty() && name.find(needle) != std::string::npos && viewable(connection, window)) {
            // A WM_PROTOCOLS ClientMessage: data32[0] names the protocol, data32[1] is the
            // timestamp, and the remaining words stay zero. With an empty event mask and no
            // propagation, X delivers it to the client that created the window.
            xcb_client_message_event_t event {};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = window;
            event.type = protocols;
            event.data.data32[0] = deleteWindow;
            event.data.data32[1] = XCB_CURRENT_TIME;
            xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
            std::printf("closed %#x %s\n", window, name.c_str());
            ++closed;
        }
        // The walk continues below a matched window, so nested windows with matching titles are
        // closed too.
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
        if (!tree)
            return;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
            walk(children[i]);
        // The tree is freed only after the loop, because children points into this reply.
        std::free(tree);
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: tw-closewindow TITLE-TEXT\n");
        return 64;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "tw-closewindow: no X display\n");
        return 1;
    }
    // The atoms follow the field order protocols, deleteWindow, netName, and closed starts at 0.
    Closer closer { connection, argv[1], atom(connection, "WM_PROTOCOLS"), atom(connection, "WM_DELETE_WINDOW"),
        atom(connection, "_NET_WM_NAME") };
    // Only the first screen's root is walked.
    closer.walk(xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root);
    // xcb_send_event only queues the request, so the flush sends the messages before the
    // connection closes.
    xcb_flush(connection);
    xcb_disconnect(connection);
    return closer.closed ? 0 : 2;
}
