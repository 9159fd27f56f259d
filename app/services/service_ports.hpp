#pragma once
// The loopback ports of the local services. The application always uses the defaults; tests
// that run several supervisors at once give each its own.
namespace Nimbrel {

struct ServicePorts {
  int pavona = 38473;
  int postgres = 38474;
  int companion = 38475;
};

}  // namespace Nimbrel
