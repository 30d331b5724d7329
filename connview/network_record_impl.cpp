#include "connview/network_record_impl.h"

#include <memory>

#include "connview/connection_view.h"

// The class is exported: no exception may leave it into the host.

NetworkRecordImpl::NetworkRecordImpl() = default;

NetworkRecordImpl::~NetworkRecordImpl() {
    delete m_view;
}

bool NetworkRecordImpl::init(HWND parent, RECT rect) {
    if (m_view != nullptr) {
        return false;
    }
    try {
        auto view =
            std::make_unique<VX::ConnView::ConnectionView>(VX::ConnView::MakeSystemSource());
        if (!view->Create(parent, rect)) {
            return false;
        }
        m_view = view.release();
        return true;
    } catch (...) {
        return false;
    }
}

void NetworkRecordImpl::move(RECT rect) {
    if (m_view != nullptr) {
        m_view->Move(rect);
    }
}
