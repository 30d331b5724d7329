// Placeholder until the view exists: creates nothing.
#include "connview/network_record_impl.h"

NetworkRecordImpl::NetworkRecordImpl() = default;
NetworkRecordImpl::~NetworkRecordImpl() = default;

bool NetworkRecordImpl::init(HWND, RECT) { return false; }
void NetworkRecordImpl::move(RECT) {}
