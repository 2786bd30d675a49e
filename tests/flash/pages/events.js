// What the test movie reports through ExternalInterface, kept in the top page for the tests to read.
function qyFlashEvent(event) {
  top.qyEvents = top.qyEvents || [];
  top.qyEvents.push(event);
}
