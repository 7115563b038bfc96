// Fills the service's hosts into the feed page's text before it is loaded. Evaluates to a function of
// { page, webHost, feedHost, feedPort } that answers the page with its constants for the web host, the
// feed host and the feed port filled in. A host goes in as a script string in which everything but the
// characters of a plain host name is escaped, so that no host text can end the string or the script
// element.
(function (feed) {
    "use strict";
    function literal(text) {
        let quoted = "\"";
        for (let i = 0; i < text.length; ++i) {
            const c = text.charAt(i);
            quoted += /^[A-Za-z0-9._:\[\]-]$/.test(c) ? c : "\\u" + text.charCodeAt(i).toString(16).toUpperCase().padStart(4, "0");
        }
        return quoted + "\"";
    }
    // Only the first place of each marker is filled.
    function fill(page, marker, value) {
        const at = page.indexOf(marker);
        return at < 0 ? page : page.slice(0, at) + value + page.slice(at + marker.length);
    }
    let page = String(feed.page);
    page = fill(page, "WEB_HOST = \"\"", "WEB_HOST = " + literal(String(feed.webHost)));
    page = fill(page, "FEED_HOST = \"\"", "FEED_HOST = " + literal(String(feed.feedHost)));
    page = fill(page, "FEED_PORT = 80", "FEED_PORT = " + String(feed.feedPort));
    return page;
})
