// shell_api_global.deepLink: the deep-link plugin's commands.
(function () {
  "use strict";

  var api = window.shell_api_global;
  if (!api || !api.core) {
    return;
  }
  var invoke = api.core.invoke;

  Object.defineProperty(api, "deepLink", {
    value: Object.freeze({
      // The links of the latest delivery (an array of URL texts), or null.
      getCurrent: function () {
        return invoke("plugin:deep-link|get_current");
      }
    }),
    enumerable: true
  });
})();
