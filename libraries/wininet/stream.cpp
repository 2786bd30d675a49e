#include "libraries/wininet/stream.h"

#include "abi/trust_bundle.h"
#include "abi/unique_handle.h"

#include <gio/gio.h>
#include <gnutls/x509.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace wininet {
namespace {

template <typename T> using GObjectPtr = UniqueHandle<T, g_object_unref>;

// Milliseconds to `until` for a GLib timeout, at least 1 so that a wait always yields once.
guint MillisecondsTo(Clock::time_point until)
{
    if (until == Clock::time_point::max())
        return G_MAXUINT;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    return static_cast<guint>(std::clamp<decltype(left)>(left, 1, G_MAXUINT - 1));
}

gboolean SetFlag(gpointer flag)
{
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
}

gboolean SetFlagFromStream(GObject*, gpointer flag)
{
    return SetFlag(flag);
}

// The trust store a test or a user names the way OpenSSL does, in place of the system's.
struct NamedTrust {
    bool named = false;
    // Open for the whole process, as the store reads its file again for each connection.
    std::unique_ptr<TrustBundleFile> file;
    // Null when the named file cannot be used: then no HTTPS server is trusted.
    GTlsDatabase* store = nullptr;
};

const NamedTrust& NamedTrustStore()
{
    static const NamedTrust trust = [] {
        NamedTrust made;
        const char* file = std::getenv(kTrustBundleVariable);
        if (!file || !*file)
            return made;
        made.named = true;
        made.file = std::make_unique<TrustBundleFile>(file);
        std::string why = made.file->WhyUnusable();
        if (!made.file->Path().empty()) {
            GError* error = nullptr;
            made.store = g_tls_file_database_new(made.file->Path().c_str(), &error);
            if (!made.store)
                why = error ? error->message : "no certificates";
            g_clear_error(&error);
        }
        // Every HTTPS request then fails as unreachable, and this line is the only place the reason is kept.
        if (!made.store)
            std::fprintf(stderr, "wininet.dll: %s %s cannot be used, so no HTTPS server is trusted: %s\n",
                         kTrustBundleVariable, file, why.c_str());
        return made;
    }();
    return trust;
}

void UseNamedTrustStore(GSocketClient*, GSocketClientEvent event, GSocketConnectable*, GIOStream* connection,
                        gpointer)
{
    if (event != G_SOCKET_CLIENT_TLS_HANDSHAKING || !G_IS_TLS_CONNECTION(connection))
        return;
    if (GTlsDatabase* store = NamedTrustStore().store)
        g_tls_connection_set_database(G_TLS_CONNECTION(connection), store);
}

// TLS 1.2 or newer, and a server key of at least 2048 bits where its size is its strength (RSA, DSA), as curl
// asks; an older protocol or a weaker key counts as a certificate that fails.
bool StrongEnough(GIOStream* connection)
{
    GIOStream* tls = G_IS_TCP_WRAPPER_CONNECTION(connection)
        ? g_tcp_wrapper_connection_get_base_io_stream(G_TCP_WRAPPER_CONNECTION(connection))
        : connection;
    if (!G_IS_TLS_CONNECTION(tls))
        return false;
    GTlsProtocolVersion version = g_tls_connection_get_protocol_version(G_TLS_CONNECTION(tls));
    if (version != G_TLS_PROTOCOL_VERSION_TLS_1_2 && version != G_TLS_PROTOCOL_VERSION_TLS_1_3)
        return false;
    GTlsCertificate* certificate = g_tls_connection_get_peer_certificate(G_TLS_CONNECTION(tls));
    GByteArray* der = nullptr;
    if (certificate)
        g_object_get(certificate, "certificate", &der, nullptr);
    if (!der)
        return false;
    bool strong = false;
    gnutls_x509_crt_t parsed;
    if (gnutls_x509_crt_init(&parsed) == 0) {
        const gnutls_datum_t bytes{der->data, der->len};
        unsigned int bits = 0;
        if (gnutls_x509_crt_import(parsed, &bytes, GNUTLS_X509_FMT_DER) == 0) {
            int algorithm = gnutls_x509_crt_get_pk_algorithm(parsed, &bits);
            bool sizeIsStrength =
                algorithm == GNUTLS_PK_RSA || algorithm == GNUTLS_PK_RSA_PSS || algorithm == GNUTLS_PK_DSA;
            strong = algorithm > 0 && (!sizeIsStrength || bits >= 2048);
        }
        gnutls_x509_crt_deinit(parsed);
    }
    g_byte_array_unref(der);
    return strong;
}

struct ConnectResult {
    bool done = false;
    // The caller stopped waiting: the callback owns the result and drops the connection.
    bool abandoned = false;
    GSocketConnection* connection = nullptr;
};

void ConnectDone(GObject* client, GAsyncResult* result, gpointer data)
{
    auto* outcome = static_cast<ConnectResult*>(data);
    outcome->connection = g_socket_client_connect_finish(G_SOCKET_CLIENT(client), result, nullptr);
    outcome->done = true;
    if (outcome->abandoned) {
        const std::unique_ptr<ConnectResult> owned(outcome);
        g_clear_object(&owned->connection);
    }
}

enum class Waited { UntilDone, OutOfTime };

// Runs `context` until `done`, or until `milliseconds` have passed.
Waited RunUntil(GMainContext* context, const bool& done, guint milliseconds)
{
    bool timedOut = false;
    const UniqueHandle<GSource, g_source_unref> timer(g_timeout_source_new(milliseconds));
    g_source_set_callback(timer.get(), SetFlag, &timedOut, nullptr);
    g_source_attach(timer.get(), context);
    while (!done && !timedOut)
        g_main_context_iteration(context, TRUE);
    g_source_destroy(timer.get());
    return timedOut ? Waited::OutOfTime : Waited::UntilDone;
}

// Connects on `context`, the calling thread's default; null when that fails or `until` comes first.
GSocketConnection* Connect(const std::string& host, uint16_t port, bool secure, GMainContext* context,
                           Clock::time_point until)
{
    const GObjectPtr<GSocketClient> client(g_socket_client_new());
    // Proxies are chosen by the caller, never by the desktop's settings.
    g_socket_client_set_enable_proxy(client.get(), FALSE);
    if (secure) {
        g_socket_client_set_tls(client.get(), TRUE);
        g_signal_connect(client.get(), "event", G_CALLBACK(UseNamedTrustStore), nullptr);
    }
    const GObjectPtr<GSocketConnectable> address(g_network_address_new(host.c_str(), port));
    const GObjectPtr<GCancellable> cancellable(g_cancellable_new());
    auto outcome = std::make_unique<ConnectResult>();
    g_socket_client_connect_async(client.get(), address.get(), cancellable.get(), ConnectDone, outcome.get());

    const Waited waited = RunUntil(context, outcome->done, MillisecondsTo(until));
    if (!outcome->done) {
        // A name lookup may finish later on its own thread; the cancelled connect reports back soon.
        g_cancellable_cancel(cancellable.get());
        RunUntil(context, outcome->done, 1000);
    }
    if (!outcome->done) {
        outcome->abandoned = true;
        outcome.release();
        return nullptr;
    }
    GSocketConnection* connection = outcome->connection;
    if (connection && waited == Waited::OutOfTime)
        g_clear_object(&connection);
    return connection;
}

// One non-blocking read or write tried until it moves bytes, waiting for the stream in between.
template <typename Attempt, typename WaitFor>
Stream::Io Retry(size_t& moved, Stream::Direction direction, Attempt attempt, WaitFor wait)
{
    moved = 0;
    for (;;) {
        GError* error = nullptr;
        gssize count = attempt(&error);
        if (count > 0) {
            moved = static_cast<size_t>(count);
            return Stream::Io::Done;
        }
        if (count == 0 && direction == Stream::Direction::Reading)
            return Stream::Io::Closed;
        bool wouldBlock = count < 0 && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
        g_clear_error(&error);
        if (!wouldBlock)
            return Stream::Io::Failed;
        if (!wait())
            return Stream::Io::TimedOut;
    }
}

}  // namespace

std::unique_ptr<Stream> Stream::Open(const std::string& host, uint16_t port, bool secure, Clock::time_point until)
{
    if (secure && NamedTrustStore().named && !NamedTrustStore().store)
        return nullptr;
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GSocketConnection* connection = Connect(host, port, secure, context, until);
    g_main_context_pop_thread_default(context);
    if (!connection) {
        g_main_context_unref(context);
        return nullptr;
    }
    // A request goes out as its head and then its body: without this the body waits for the server's
    // delayed acknowledgement of the head, up to 40 ms on a kept-alive connection.
    g_socket_set_option(g_socket_connection_get_socket(connection), IPPROTO_TCP, TCP_NODELAY, 1, nullptr);
    auto stream = std::unique_ptr<Stream>(new Stream(context, G_IO_STREAM(connection)));
    if (secure && !StrongEnough(stream->connection_))
        stream.reset();
    return stream;
}

Stream::Stream(GMainContext* context, GIOStream* connection) : context_(context), connection_(connection) { }

Stream::~Stream()
{
    // The socket goes first: TLS would otherwise wait, without a time-out, to say goodbye to a stalled peer.
    g_socket_close(g_socket_connection_get_socket(G_SOCKET_CONNECTION(connection_)), nullptr);
    g_io_stream_close(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_main_context_unref(context_);
}

Stream::Io Stream::Read(std::span<char> into, size_t& got, Clock::time_point until)
{
    auto* input = G_POLLABLE_INPUT_STREAM(g_io_stream_get_input_stream(connection_));
    return Retry(
        got, Direction::Reading,
        [&](GError** error) {
            return g_pollable_input_stream_read_nonblocking(input, into.data(), into.size(), nullptr, error);
        },
        [&] { return Wait(Direction::Reading, until); });
}

Stream::Io Stream::Write(std::string_view bytes, size_t& put, Clock::time_point until)
{
    auto* output = G_POLLABLE_OUTPUT_STREAM(g_io_stream_get_output_stream(connection_));
    return Retry(
        put, Direction::Writing,
        [&](GError** error) {
            return g_pollable_output_stream_write_nonblocking(output, bytes.data(), bytes.size(), nullptr, error);
        },
        [&] { return Wait(Direction::Writing, until); });
}

bool Stream::Idle() const
{
    GSocket* socket = g_socket_connection_get_socket(G_SOCKET_CONNECTION(connection_));
    if (g_socket_condition_check(socket, GIOCondition(G_IO_IN | G_IO_ERR | G_IO_HUP)) != 0)
        return false;
    // TLS may hold decrypted bytes the socket no longer shows.
    return !g_pollable_input_stream_is_readable(G_POLLABLE_INPUT_STREAM(g_io_stream_get_input_stream(connection_)));
}

bool Stream::Wait(Direction direction, Clock::time_point until)
{
    bool ready = false;
    GSource* source = direction == Direction::Writing
        ? g_pollable_output_stream_create_source(G_POLLABLE_OUTPUT_STREAM(g_io_stream_get_output_stream(connection_)),
                                                 nullptr)
        : g_pollable_input_stream_create_source(G_POLLABLE_INPUT_STREAM(g_io_stream_get_input_stream(connection_)),
                                                nullptr);
    g_source_set_callback(source, G_SOURCE_FUNC(SetFlagFromStream), &ready, nullptr);
    g_source_attach(source, context_);
    if (until == Clock::time_point::max()) {
        while (!ready)
            g_main_context_iteration(context_, TRUE);
    } else {
        RunUntil(context_, ready, MillisecondsTo(until));
    }
    g_source_destroy(source);
    g_source_unref(source);
    return ready || Clock::now() < until;
}

}  // namespace wininet
