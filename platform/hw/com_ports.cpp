#include "platform/hw/com_ports.h"

#include <cstdlib>
#include <cstring>

#include "platform/host/clock.h"
#include "platform/hw/cpu.h"
#include "platform/hw/pic8259.h"
#include "platform/hw/port_bus.h"
#include "platform/rt/never_destroyed.h"

namespace hw {

namespace {

struct com_slot {
    std::unique_ptr<uart16550> uart;
    std::uint16_t base = 0;
    std::uint8_t irq = 0;
};

// A guard against a handler that keeps the line busy for ever (a UART in
// loop mode whose handler echoes what it receives): the pump gives the rest
// of the door a turn after this many rounds.
constexpr int max_rounds = 1 << 16;
constexpr unsigned read_clock_every = 16;

// The serial cards: the UART in each COM slot, the faults left for them,
// where their far ends come from, and the pump's own bookkeeping.
struct com_state {
    // Never destroyed: what a UART still holds for its far end is pushed out
    // by the exit handler, and a far end may be needed by other exit
    // handlers. The faults stay as the slots do.
    rt::never_destroyed<std::array<com_slot, max_com>> slots;
    rt::never_destroyed<std::array<std::string, max_com>> faults;
    far_end_factory factory = nullptr;
    // The UARTs on the bus, in COM order, for the pump: kept beside the
    // slots so that a safe point does not walk eight of them.
    std::array<uart16550*, max_com> attached{};
    int attached_count = 0;
    // The coarse clock at the last pump that ran whole; -1 before the first.
    std::int64_t last_coarse = -1;
    // Quiet safe points since the real clock was last read: it is read at
    // every 16th (each read costs more than the rest of a quiet safe point,
    // and while the door is busy 16 safe points pass in a few microseconds,
    // where the coarse clock moves in steps of milliseconds). A test's
    // clock, and the safe points around an idle wait, are read every time.
    unsigned unread_clock_pumps = 0;
};
com_state cards;

void drain_all_at_exit() {
    for (com_slot& c : *cards.slots)
        if (c.uart) c.uart->drain_to_far_end();
}

// Exit handlers run in the reverse order of their registration, and a far
// end may register its own (which stops it) when it is made. Registering
// again after each far end is put in lets the UART hand over its last bytes
// before the far end stops. The registrations are the host's: they outlast
// a power-on reset.
void register_exit_drain() {
    static int registered = 0;
    if (registered < 16 && std::atexit(drain_all_at_exit) == 0) ++registered;
}

void list_attached() {
    cards.attached_count = 0;
    for (com_slot& c : *cards.slots)
        if (c.uart) cards.attached[std::size_t(cards.attached_count++)] = c.uart.get();
}

long baud_from_env() {
    const char* v = std::getenv("KESTREL_BAUD");
    if (v == nullptr) return 0;
    long n = 0;
    for (const char* p = v; *p; ++p) {
        if (*p < '0' || *p > '9') return 0;
        n = n * 10 + (*p - '0');
        if (n > 100000000) return 0;
    }
    return n;
}

uart_model model_from_env() {
    const char* v = std::getenv("KESTREL_UART");
    if (v != nullptr && (std::strcmp(v, "8250") == 0)) return uart_model::ns8250;
    if (v != nullptr && (std::strcmp(v, "16450") == 0)) return uart_model::ns16450;
    return uart_model::ns16550a;
}

}  // namespace

std::int64_t clock_ms() {
    return host::current_clock().monotonic_ms();
}

void set_far_end_factory(far_end_factory f) {
    cards.factory = f;
}

far_end_factory get_far_end_factory() {
    return cards.factory;
}

void report_far_end_fault(int com_number, std::string text) {
    if (com_number < 1 || com_number > max_com) return;
    (*cards.faults)[com_number - 1] = std::move(text);
}

std::string far_end_fault_at(std::uint16_t base) {
    for (int n = 1; n <= max_com; ++n) {
        const com_slot& c = (*cards.slots)[n - 1];
        if (c.uart && c.base == base) return (*cards.faults)[n - 1];
    }
    return {};
}

bool far_end_is_modem_at(std::uint16_t base) {
    for (const com_slot& c : *cards.slots)
        if (c.uart && c.base == base) return c.uart->far_end() && c.uart->far_end()->is_modem();
    return false;
}

uart16550* attach_com(int com_number, std::uint16_t base, std::uint8_t irq,
                      std::unique_ptr<serial_far_end> f, uart_model model) {
    if (com_number < 1 || com_number > max_com) return nullptr;
    detach_com(com_number);
    for (int n = 1; n <= max_com; ++n)
        if ((*cards.slots)[n - 1].uart && (*cards.slots)[n - 1].base == base) detach_com(n);
    com_slot& s = (*cards.slots)[com_number - 1];
    s.uart = std::make_unique<uart16550>(model);
    s.base = base;
    s.irq = irq;
    s.uart->set_baud(baud_from_env());
    s.uart->wire_irq(irq <= 7 ? irq : -1, com_number - 1);
    if (f) register_exit_drain();
    s.uart->connect(std::move(f));
    map_ports(base, 8, *s.uart);
    list_attached();
    install_pic();
    cpu::add_device_pump(serial_pump);
    return s.uart.get();
}

uart16550* attach_com(int com_number, std::uint16_t base, std::uint8_t irq,
                      std::unique_ptr<serial_far_end> f) {
    return attach_com(com_number, base, irq, std::move(f), model_from_env());
}

uart16550* attach_com(int com_number, std::uint16_t base, std::uint8_t irq) {
    if (com_number < 1 || com_number > max_com) return nullptr;
    (*cards.faults)[com_number - 1].clear();
    return attach_com(com_number, base, irq, cards.factory ? cards.factory(com_number) : nullptr);
}

uart16550* com_uart(int com_number) {
    if (com_number < 1 || com_number > max_com) return nullptr;
    return (*cards.slots)[com_number - 1].uart.get();
}

int com_number_of(const uart16550* u) {
    for (int n = 1; n <= max_com; ++n)
        if (u != nullptr && (*cards.slots)[n - 1].uart.get() == u) return n;
    return 0;
}

int com_at_port(std::uint16_t port, std::uint16_t& offset) {
    for (int n = 1; n <= max_com; ++n) {
        const com_slot& c = (*cards.slots)[n - 1];
        if (c.uart && port >= c.base && port < c.base + 8 && device_at(port) == c.uart.get()) {
            offset = std::uint16_t(port - c.base);
            return n;
        }
    }
    return 0;
}

serial_far_end* com_far_end(int com_number) {
    uart16550* u = com_uart(com_number);
    return u ? u->far_end() : nullptr;
}

void detach_com(int com_number) {
    if (com_number < 1 || com_number > max_com) return;
    com_slot& s = (*cards.slots)[com_number - 1];
    if (!s.uart) return;
    s.uart->drain_to_far_end();
    unmap_ports(*s.uart);
    s.uart.reset();
    list_attached();
    for (const com_slot& o : *cards.slots)
        if (o.uart) return;
    cpu::remove_device_pump(serial_pump);
}

void detach_all_coms() {
    for (int n = 1; n <= max_com; ++n) detach_com(n);
}

void reset_com_ports() {
    // The UARTs push out what they hold to their far ends as they go.
    detach_all_coms();
    cards = {};
}

bool attach_standard_com_at(std::uint16_t port) {
    for (std::size_t i = 0; i < pc_com_ports.size(); ++i) {
        const com_address& a = pc_com_ports[i];
        if (port < a.base || port >= a.base + 8) continue;
        const int com = int(i) + 1;
        // A COM port already put in elsewhere (COMBASE) stays where it is.
        if (com_uart(com) != nullptr) return false;
        if (device_at(port) != nullptr) return false;  // another card sits there
        return attach_com(com, a.base, a.irq) != nullptr;
    }
    return false;
}

namespace {

// The pump's three steps for every UART, and the deliveries they lead to.
[[gnu::noinline]] void pump_whole(std::int64_t coarse) {
    cards.last_coarse = coarse;
    const std::int64_t now = clock_ms();
    auto& s = *cards.slots;
    for (com_slot& c : s)
        if (c.uart) c.uart->begin_pump(now);
    for (int round = 0; round < max_rounds; ++round) {
        bool busy = false;
        for (com_slot& c : s)
            if (c.uart && c.uart->move()) busy = true;
        if (pic().deliver()) busy = true;
        if (!busy) break;
    }
    // A handler may have taken a UART off the bus: look again.
    for (com_slot& c : s)
        if (c.uart) c.uart->end_pump();
}

}  // namespace

void serial_pump() {
    // Most safe points find nothing to do (the door between two port
    // accesses): while the coarse clock stands, those cost a glance at each
    // UART. The ones around an idle wait always run whole, for the input
    // (or the hang-up signal) that ended the wait and for the wake-up
    // requests: each UART asks its far end there whatever the millisecond.
    const bool idle = cpu::at_idle();
    const bool read_clock = idle || host::detail::clocks.installed != nullptr ||
                            ++cards.unread_clock_pumps >= read_clock_every;
    if (read_clock) cards.unread_clock_pumps = 0;
    const std::int64_t coarse = read_clock ? host::current_coarse_ms() : cards.last_coarse;
    if (coarse == cards.last_coarse && !idle && !pic().may_deliver()) {
        bool quiet = true;
        for (int i = 0; i < cards.attached_count && quiet; ++i)
            quiet = cards.attached[std::size_t(i)]->quiet();
        if (quiet) {
            for (int i = 0; i < cards.attached_count; ++i)
                cards.attached[std::size_t(i)]->note_quiet_pump();
            return;
        }
    }
    pump_whole(coarse);
}

}  // namespace hw
