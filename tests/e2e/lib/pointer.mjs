// A double click the page sees as one. The page tells a double click from two single clicks by
// counting clicks within 250 ms; two WebDriver presses travel through the driver, GTK and
// WebKit's processes, and on a busy machine they can arrive further apart than that, which no
// wait can mend. Both clicks are therefore dispatched in one task of the page, after the element
// has been scrolled into view: nothing can run between them, whatever the load.
export async function doubleClick(app, element) {
  await app.session.execute(
    `const el = arguments[0];
     el.scrollIntoView({ block: 'nearest' });
     el.click();
     el.click();`,
    element,
  );
}
