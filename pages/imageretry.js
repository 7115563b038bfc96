// Runs in a script world of the program's own, beside every frame's page: the page never sees it.
// Images load through the program, which decodes DDS and TGA; an image whose load failed there is loaded
// once more on the engine's own path (which follows redirects the program does not), and so that the
// page sees one load or error event, the first error is kept from it. What fails again (a 404, a broken
// file) gives the page its error event then.
(function (markFailed) {
    "use strict";
    var retried = new WeakMap(); // image -> the address it was loaded again for

    window.addEventListener("error", function (event) {
        var image = event.target;
        if (!(image instanceof HTMLImageElement))
            return;
        var address = image.currentSrc || image.src;
        if (!/^https?:/i.test(address) || retried.get(image) === address)
            return;
        retried.set(image, address);
        event.stopImmediatePropagation();
        markFailed(address);
        // Setting the same value alone does not load a cross-origin image again.
        var source = image.getAttribute("src");
        image.removeAttribute("src");
        image.setAttribute("src", source);
    }, true);
})
