#pragma once

#include "MainThread.h"

#include <memory>
#include <vector>

namespace quillorbit {

// Something the extension installed for a page's document that must end with that document: a
// WebSocket, an XMLHttpRequest bridge, a pending message box.
class DocumentResource {
public:
    virtual ~DocumentResource() = default;
    // The document is gone: stop at once, and never call back into it.
    virtual void documentEnded() = 0;
};

// The life of one main-frame document of a page, with its subframes. Its resources join it when
// they are made and leave it when they go; when the page goes or its main frame gets a new document
// the scope ends, and every resource still in it hears documentEnded once. Main thread only.
class DocumentScope : public std::enable_shared_from_this<DocumentScope> {
public:
    static std::shared_ptr<DocumentScope> create() { return std::shared_ptr<DocumentScope>(new DocumentScope); }
    ~DocumentScope();
    DocumentScope(const DocumentScope&) = delete;
    DocumentScope& operator=(const DocumentScope&) = delete;

    bool hasEnded() const { return m_ended; }
    // False for an ended scope, which takes no resource: its document runs no more.
    bool add(DocumentResource&);
    void remove(DocumentResource&);
    void end();

private:
    DocumentScope() = default;

    MainThread m_mainThread;
    std::vector<DocumentResource*> m_resources;
    bool m_ended { false };
};

// A resource's tie to its scope: joins on construction, leaves on destruction, and outlives the
// scope safely. A resource made for a document that has already ended is never ended by it: its
// maker checks isLive() first.
class DocumentScopeMembership {
public:
    DocumentScopeMembership(std::weak_ptr<DocumentScope>, DocumentResource&);
    ~DocumentScopeMembership();
    bool isLive() const { return m_joined && !m_scope.expired() && !m_scope.lock()->hasEnded(); }
    DocumentScopeMembership(const DocumentScopeMembership&) = delete;
    DocumentScopeMembership& operator=(const DocumentScopeMembership&) = delete;

private:
    std::weak_ptr<DocumentScope> m_scope;
    DocumentResource& m_resource;
    bool m_joined { false };
};

} // namespace quillorbit
