#include "connview/network_record_impl.h"

#include "connview/connection_view.h"

NetworkRecordImpl::NetworkRecordImpl() = default;

NetworkRecordImpl::~NetworkRecordImpl() {
    delete m_view;
}

bool NetworkRecordImpl::init(HWND parent, RECT rect) {
    if (m_view != nullptr) {
        return false;
    }
    m_view = new VX::ConnView::ConnectionView(VX::ConnView::MakeSystemSource());
    return m_view->Create(parent, rect);
}

void NetworkRecordImpl::move(RECT rect) {
    if (m_view != nullptr) {
        m_view->Move(rect);
    }
}
