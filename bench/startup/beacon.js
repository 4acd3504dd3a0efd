// Tells the service that the page has loaded: once the load event's own
// handlers have run, so the page is complete when the beacon leaves.
addEventListener("load", () => {
    setTimeout(() => navigator.sendBeacon("/bench/loaded", String(performance.now())), 0);
});
