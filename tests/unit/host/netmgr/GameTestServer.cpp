// The loopback game test server helper of the network client tests, built into this
// executable too.
#include "unit/host/network/GameTestServer.cpp"
