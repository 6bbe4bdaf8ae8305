import { waitFor } from './webdriver.mjs';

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

// A click on an element that may still be gliding into view: a list that scrolls its chosen row
// smoothly into view after a change moves the row while WebDriver aims, and the click then
// fails as "element not interactable". Waits until the element stands still (the same place in
// two reads a tenth of a second apart), then clicks.
export async function clickWhenStill(element) {
  let last = null;
  await waitFor(
    async () => {
      const rect = await element.rect();
      const still = last !== null && rect.x === last.x && rect.y === last.y;
      last = rect;
      return still;
    },
    { message: 'the element standing still' },
  );
  await element.click();
}
