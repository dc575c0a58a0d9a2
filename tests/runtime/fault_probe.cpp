// fault_probe: a test-only program on the run-time frame. Its body raises
// a run-time error or makes a real fault, chosen by the first argument, at
// the end of a known chain of calls:
//
//   raise N        raise_run_error_here(N) in raise_inner, via raise_outer
//   deep N         raise_run_error_here(300) under N + 1 activations of descend
//   divide         integer division by zero
//   null           a write through a null pointer
//   overflow, underflow, invalid, fdivide
//                  the floating-point exception, with its trap enabled
//
// Anything else ends the run normally, and so does a fault that the target
// does not trap on (integer division by zero on most targets but x86 and
// s390x, a floating-point exception where its trap cannot be enabled).
#include <cfenv>

#include <cstdlib>
#include <cstring>

#include "runtime/run_error.h"
#include "runtime/startup.h"
#include "terminal/terminal.h"

namespace {

const char* scenario = "";
unsigned long scenario_number = 0;

// Read through volatile so that no operation is folded away.
volatile int zero_int = 0;
volatile int dividend = 7;
volatile double zero_double = 0.0;
volatile double huge_double = 1e308;
volatile double tiny_double = 1e-308;
int* volatile null_pointer = nullptr;
volatile int sink = 0;

[[gnu::noinline]] void raise_inner() {
    dicionario::raise_run_error_here(static_cast<std::uint16_t>(scenario_number));
}

[[gnu::noinline]] void raise_outer() {
    raise_inner();
    sink = 1;
}

[[gnu::noinline]] void descend(unsigned long depth) {
    if (depth > 0) {
        descend(depth - 1);
        sink = static_cast<int>(depth);  // keeps the call from becoming a jump
        return;
    }
    // Always taken; the test keeps the compiler from taking the whole
    // function for one that never returns.
    if (zero_int == 0) dicionario::raise_run_error_here(300);
}

// The faulting functions make a call before the fault: the compiler may
// leave the frame out of a function that calls nothing, or set it up only
// after the first instructions, and a fault there would show the caller
// as the activation that was running.
[[gnu::noinline]] void step() {
    sink = 4;
}

[[gnu::noinline]] void divide_by_zero() {
    step();
    sink = dividend / zero_int;
    step();
}

[[gnu::noinline]] void write_through_null() {
    step();
    *static_cast<volatile int*>(null_pointer) = 1;
    step();
}

// The call after the operation keeps the frame up while it runs: g++ for
// ppc64 would otherwise tear the frame down before the operation.
[[gnu::noinline]] void float_fault(int exception) {
    feenableexcept(exception);
    volatile double result = 0.0;
    if (exception == FE_OVERFLOW) result = huge_double * huge_double;
    if (exception == FE_UNDERFLOW) result = tiny_double * tiny_double;
    if (exception == FE_INVALID) result = zero_double / zero_double;
    if (exception == FE_DIVBYZERO) result = 1.0 / zero_double;
    step();
    sink = result != 0.0 ? 1 : 0;  // where the target raised no trap
}

[[gnu::noinline]] void fault(const char* name) {
    if (std::strcmp(name, "divide") == 0) divide_by_zero();
    if (std::strcmp(name, "null") == 0) write_through_null();
    if (std::strcmp(name, "overflow") == 0) float_fault(FE_OVERFLOW);
    if (std::strcmp(name, "underflow") == 0) float_fault(FE_UNDERFLOW);
    if (std::strcmp(name, "invalid") == 0) float_fault(FE_INVALID);
    if (std::strcmp(name, "fdivide") == 0) float_fault(FE_DIVBYZERO);
    sink = 2;
}

[[gnu::noinline]] void probe_body() {
    if (std::strcmp(scenario, "raise") == 0) {
        raise_outer();
    } else if (std::strcmp(scenario, "deep") == 0) {
        descend(scenario_number);
    } else {
        fault(scenario);
    }
    sink = 3;
}

}  // namespace

int main(int argc, char** argv, char** envp) {
    if (argc > 1) scenario = argv[1];
    if (argc > 2) scenario_number = std::strtoul(argv[2], nullptr, 10);
    dicionario::start_program(argc, argv, envp,
                              {dicionario::console_start, dicionario::console_finish}, probe_body);
}
