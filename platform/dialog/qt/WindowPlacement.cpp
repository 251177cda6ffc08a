#include "WindowPlacement.h"

#include <chrono>
#include <cstdint>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include <QGuiApplication>
#include <QScreen>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace platform {

namespace {

#if QT_CONFIG(xcb)

// A window manager that answers the request at all does so within a few
// round trips; one that says it can but does not must not hold up the window
// for long.
constexpr auto kFrameAnswerWait = std::chrono::milliseconds(250);

template <typename Reply>
using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
ReplyPointer<Reply> Owned(Reply* reply)
{
    return ReplyPointer<Reply>(reply, &std::free);
}

// The atoms of the names, asked for together: one round trip for all.
template <std::size_t N>
std::array<xcb_atom_t, N> Atoms(xcb_connection_t* connection, const std::array<std::string_view, N>& names)
{
    std::array<xcb_intern_atom_cookie_t, N> cookies{};
    for (std::size_t i = 0; i < N; ++i)
        cookies[i] = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(names[i].size()), names[i].data());
    std::array<xcb_atom_t, N> atoms{};
    for (std::size_t i = 0; i < N; ++i) {
        const auto reply = Owned(xcb_intern_atom_reply(connection, cookies[i], nullptr));
        atoms[i] = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }
    return atoms;
}

// The 32-bit values of a window's property, as many as it holds up to count.
std::vector<std::uint32_t> Cardinals(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                     xcb_atom_t type, std::uint32_t count)
{
    const auto reply = Owned(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, count), nullptr));
    if (!reply || reply->format != 32)
        return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    const int length = xcb_get_property_value_length(reply.get()) / 4;
    return std::vector<std::uint32_t>(values, values + length);
}

xcb_window_t RootOf(xcb_connection_t* connection, xcb_window_t window)
{
    const auto reply = Owned(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    return reply ? reply->root : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

// Asks the window manager, as the window-manager hints allow for a window
// not yet mapped, to estimate the frame it will put around the window.
QMargins AskFrameExtents(xcb_connection_t* connection, xcb_window_t window)
{
    const xcb_window_t root = RootOf(connection, window);
    const auto [supported, supportingCheck, request, extents] = Atoms<4>(
        connection, {"_NET_SUPPORTED", "_NET_SUPPORTING_WM_CHECK", "_NET_REQUEST_FRAME_EXTENTS", "_NET_FRAME_EXTENTS"});
    if (root == XCB_WINDOW_NONE || request == XCB_ATOM_NONE || extents == XCB_ATOM_NONE)
        return {};
    // A window manager runs when the root names its check window (a left-over
    // _NET_SUPPORTED of one that has ended says nothing), and it can answer
    // when it lists the request among what it supports.
    if (Cardinals(connection, root, supportingCheck, XCB_ATOM_WINDOW, 1).empty())
        return {};
    const std::vector<std::uint32_t> features = Cardinals(connection, root, supported, XCB_ATOM_ATOM, 4096);
    if (std::find(features.begin(), features.end(), request) == features.end())
        return {};

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = request;
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);

    // The answer is a property on the window; Qt's own thread reads the
    // connection's events, so the property itself is asked for until it is
    // there.
    const auto deadline = std::chrono::steady_clock::now() + kFrameAnswerWait;
    do {
        const std::vector<std::uint32_t> frame = Cardinals(connection, window, extents, XCB_ATOM_CARDINAL, 4);
        if (frame.size() == 4) // left, right, top, bottom
            return QMargins(int(frame[0]), int(frame[2]), int(frame[1]), int(frame[3]));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < deadline);
    return {};
}

#endif

} // namespace

QMargins ExpectedFrame(QWidget& window)
{
#if QT_CONFIG(xcb)
    // Only the xcb platform has a window manager to ask; the offscreen one
    // also answers to the X11 interface, without a connection.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 && x11->connection())
        return AskFrameExtents(x11->connection(), static_cast<xcb_window_t>(window.winId()));
#endif
    return {};
}

void PlaceCentred(QWidget& window)
{
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QMargins frame = ExpectedFrame(window);
    const QSize outer = window.size().grownBy(frame);
    // Rounded as Windows rounds it: the odd pixel goes to the right and the
    // bottom.
    const QPoint frameAt(area.x() + (area.width() - outer.width()) / 2,
                         area.y() + (area.height() - outer.height()) / 2);
    // The client area's place: with it, the window manager keeps the client
    // where it is asked to be and draws the frame around it.
    window.setGeometry(QRect(frameAt + QPoint(frame.left(), frame.top()), window.size()));
}

} // namespace platform
