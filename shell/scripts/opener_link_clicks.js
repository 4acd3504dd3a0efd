// The opener plugin's own page script: a primary-button click on a link that
// asks for a new window (target "_blank", or Ctrl or Shift held) and leads to
// an http, https, mailto or tel address is handed to the system's handler
// through "plugin:opener|open_url" instead of being followed.
(function () {
  "use strict";

  var handedSchemes = ["http:", "https:", "mailto:", "tel:"];

  function invoke(command, args) {
    var api = window.shell_api_global;
    if (!api || !api.core) {
      return;
    }
    api.core.invoke(command, args);
  }

  // The nearest link element on the event's path.
  function linkOf(event) {
    var path = typeof event.composedPath === "function" ? event.composedPath() : [];
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (node && node.nodeType === 1 && node.matches("a, area")) {
        return node;
      }
    }
    return null;
  }

  function handsOver(event, link) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) {
      return false;
    }
    if (!link || !link.hasAttribute("href") || link.href === "") {
      return false;
    }
    if (link.target !== "_blank" && !event.ctrlKey && !event.shiftKey) {
      return false;
    }
    var url;
    try {
      url = new URL(link.href);
    } catch (e) {
      return false;
    }
    return handedSchemes.indexOf(url.protocol) !== -1;
  }

  // Listening on the window, after the page's own handlers have run, so that
  // a click the page cancelled is left alone.
  window.addEventListener("click", function (event) {
    var link = linkOf(event);
    if (!handsOver(event, link)) {
      return;
    }
    event.preventDefault();
    invoke("plugin:opener|open_url", { url: link.href });
  });
})();
