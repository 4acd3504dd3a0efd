// The shell's global page object: window.shell_api_global, whose part `core`
// sends commands to the native side. The shell defines the transport
// window.__QV_IPC__(command, args) before any page script runs; this script
// keeps it to itself and removes the global, so that pages call only through
// shell_api_global.core.invoke.
(function () {
  "use strict";

  var transport = window.__QV_IPC__;
  try {
    delete window.__QV_IPC__;
  } catch (e) {
    window.__QV_IPC__ = undefined;
  }
  if (typeof transport !== "function") {
    transport = null;
  }
  if (Object.prototype.hasOwnProperty.call(window, "shell_api_global")) {
    return;
  }

  function errorText(error) {
    if (typeof error === "string") {
      return error;
    }
    if (error && typeof error.message === "string") {
      return error.message;
    }
    return String(error);
  }

  // Resolves with the command's result; rejects with its error text.
  function invoke(command, args) {
    if (args === undefined) {
      args = {};
    }
    return new Promise(function (resolve, reject) {
      if (transport === null) {
        reject("page bridge unavailable");
        return;
      }
      var reply;
      try {
        reply = transport(String(command), args);
      } catch (error) {
        reject(errorText(error));
        return;
      }
      Promise.resolve(reply).then(resolve, function (error) {
        reject(errorText(error));
      });
    });
  }

  var api = {};
  Object.defineProperty(api, "core", {
    value: Object.freeze({ invoke: invoke }),
    enumerable: true
  });
  Object.defineProperty(window, "shell_api_global", {
    value: api,
    enumerable: true
  });
})();
