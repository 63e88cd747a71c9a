#pragma once

namespace lindora::test {

// Holds the name lookups of this test program for names under ".slow.test", as a
// lookup waiting on a name server that does not answer: while an object of this
// class lives, such a lookup waits (at most 30 s) and then fails. Every other
// name goes to the system's lookup unchanged, and no query leaves the machine.
class HeldLookups final {
public:
    HeldLookups();
    // Lets the lookups still held go.
    ~HeldLookups();
    HeldLookups(const HeldLookups&) = delete;
    HeldLookups& operator=(const HeldLookups&) = delete;

    // Lookups that have started waiting since this object was made.
    int held() const;
    // False when the program's lookup could not be replaced (a test must not go on:
    // its names would reach a real name server).
    static bool active();
};

} // namespace lindora::test
