// Does to every top-level window whose title contains the given text what a window manager does
// on the user's command, for a virtual display that has none:
//
//   tw-windowcommand close TITLE-TEXT     asks it to close (WM_DELETE_WINDOW), as a close button does
//   tw-windowcommand minimize TITLE-TEXT  iconifies it: WM_STATE becomes IconicState and the window is
//                                         unmapped, as an ICCCM window manager does
//   tw-windowcommand restore TITLE-TEXT   maps an iconified window again in NormalState
//
// Exits 2 when no window matched.
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace {

// Which action apply performs for each matching window.
enum class Command { close, minimize, restore };

// ICCCM 4.1.3.1.
constexpr std::uint32_t normalState = 1;
// ICCCM also defines WithdrawnState as 0, and wmState returns 0 when it cannot read a state, so
// neither matches this value.
constexpr std::uint32_t iconicState = 3;

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

std::string title(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    std::string text;
    if (reply)
        text.assign(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    std::free(reply);
    return text;
}

// Asks for the property with WM_STATE as its own type and two 32-bit units (state and icon). An
// absent property, a type mismatch (empty value) or another format leaves 0.
std::uint32_t wmState(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, property, 0, 2), nullptr);
    std::uint32_t state = 0;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        state = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return state;
}

bool viewable(xcb_connection_t* connection, xcb_window_t window)
{
    xcb_get_window_attributes_reply_t* reply
        = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    bool result = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return result;
}

struct Commander {
    xcb_connection_t* connection;
    Command command;
    const char* needle;
    xcb_atom_t protocols, deleteWindow, netName, wmStateAtom;
    int done = 0;

    void setState(xcb_window_t window, std::uint32_t state)
    {
        // WM_STATE holds two CARD32s, the state and an icon window; no icon is given.
        const std::uint32_t value[] { state, XCB_WINDOW_NONE };
        // The property is replaced with type WM_STATE, format 32 and two elements.
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, wmStateAtom, wmStateAtom, 32, 2, value);
    }

    // Whether the command applies to a window in this state; then carries it out.
    bool apply(xcb_window_t window)
    {
        // Each case checks first, then acts, so that done counts only windows that were changed.
        switch (command) {
        case Command::close: {
            if (!viewable(connection, window))
                return false;
            xcb_client_message_event_t event {};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = window;
            event.type = protocols;
            event.data.data32[0] = deleteWindow;
            event.data.data32[1] = XCB_CURRENT_TIME;
            xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
            return true;
        }
        case Command::minimize:
            if (!viewable(connection, window))
                return false;
            // The state is written before the unmap. The server handles this connection's requests
            // in order, so the window is never unmapped without IconicState recorded.
            setState(window, iconicState);
            xcb_unmap_window(connection, window);
            return true;
        case Command::restore:
            // Only windows that are both unviewable and recorded as iconic are restored. Windows
            // never mapped or withdrawn by their own client stay as they are, and a restore run on
            // an already restored window finds it viewable and does nothing.
            if (viewable(connection, window) || wmState(connection, window, wmStateAtom) != iconicState)
                return false;
            setState(window, normalState);
            xcb_map_window(connection, window);
            return true;
        }
        // Reached only for a value outside the three enumerators.
        return false;
    }

    void walk(xcb_window_t window)
    {
        std::string name = title(connection, window, netName);
        if (name.empty())
            name = title(connection, window, XCB_ATOM_WM_NAME);
        // apply runs only after the title matches, because each case costs server round trips.
        if (!name.empty() && name.find(needle) != std::string::npos && apply(window)) {
            std::printf("%#x %s\n", window, name.c_str());
            ++done;
        }
        // Children are walked after their parent's command. After a minimize has unmapped the
        // parent, a matching child is no longer viewable and is skipped.
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
        if (!tree)
            return;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
            walk(children[i]);
        std::free(tree);
    }
};

} // namespace

int main(int argc, char** argv)
{
    const struct {
        const char* name;
        Command command;
    } commands[] { { "close", Command::close }, { "minimize", Command::minimize }, { "restore", Command::restore } };
    // With any argument count other than three, chosen starts at the end, so the usage message
    // covers both a wrong count and an unknown command. 64 is the sysexits usage status.
    const auto* chosen = argc == 3
        ? std::find_if(std::begin(commands), std::end(commands), [&](const auto& c) { return std::strcmp(c.name, argv[1]) == 0; })
        : std::end(commands);
    if (chosen == std::end(commands)) {
        std::fprintf(stderr, "usage: tw-windowcommand close|minimize|restore TITLE-TEXT\n");
        return 64;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "tw-windowcommand: no X display\n");
        return 1;
    }
    // The atoms follow the field order protocols, deleteWindow, netName, wmStateAtom, and done
    // starts at 0.
    Commander commander { connection, chosen->command, argv[2], atom(connection, "WM_PROTOCOLS"),
        atom(connection, "WM_DELETE_WINDOW"), atom(connection, "_NET_WM_NAME"), atom(connection, "WM_STATE") };
    // Only the first screen's root is walked.
    commander.walk(xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root);
    // The property changes, maps, unmaps and ClientMessages are only queued until this flush.
    xcb_flush(connection);
    xcb_disconnect(connection);
    return commander.done ? 0 : 2;
}
