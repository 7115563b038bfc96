/*
 * Ties page resources to the life of one document. Memberships join and leave a shared scope
 * through a weak pointer, and end() tells each remaining resource once.
 */
#include "DocumentScope.h"

#include <algorithm>

namespace quillorbit {

DocumentScope::~DocumentScope()
{
    end();
}

bool DocumentScope::add(DocumentResource& resource)
{
    assertMainThread(m_mainThread);
    if (m_ended)
        return false;
    m_resources.push_back(&resource);
    return true;
}

void DocumentScope::remove(DocumentResource& resource)
{
    assertMainThread(m_mainThread);
    // Every entry for this resource is erased; removing one that is not in the list does nothing.
    std::erase(m_resources, &resource);
}

void DocumentScope::end()
{
    assertMainThread(m_mainThread);
    if (m_ended)
        return;
    // Set before the loop so that add() fails for a resource made during a documentEnded call.
    m_ended = true;
    // A resource may remove itself, or another, while it ends.
    while (!m_resources.empty()) {
        DocumentResource* resource = m_resources.back();
        // Popped before the call, so a resource that removes itself during documentEnded finds
        // nothing left to erase.
        m_resources.pop_back();
        resource->documentEnded();
    }
}

DocumentScopeMembership::DocumentScopeMembership(std::weak_ptr<DocumentScope> scope, DocumentResource& resource)
    : m_scope(std::move(scope))
    , m_resource(resource)
{
    // When the scope is already gone, m_joined stays false and isLive() reports false.
    if (auto live = m_scope.lock())
        m_joined = live->add(m_resource);
}

DocumentScopeMembership::~DocumentScopeMembership()
{
    if (auto live = m_scope.lock())
        live->remove(m_resource);
}

} // namespace quillorbit
