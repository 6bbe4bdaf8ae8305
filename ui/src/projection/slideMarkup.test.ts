import { describe, expect, it } from "vitest";
import { highlightSearchHtml, splitStanzas } from "./slideFormatting";
import { slideMarkup } from "./slideMarkup";

// What the markup draws: its text, and the elements it makes.
function drawn(html: string): { text: string; elements: string[] } {
  const box = document.createElement("div");
  box.innerHTML = slideMarkup(html);
  return { text: box.textContent ?? "", elements: [...box.querySelectorAll("*")].map((e) => e.outerHTML) };
}

describe("slideMarkup", () => {
  it.each([
    '<meta http-equiv="refresh" content="0;url=app://localhost/index.html#/settings">',
    "<meta http-equiv=refresh content=0;url=app://localhost/index.html#/settings>",
    "<video src=http://127.0.0.1:9/v.mp4 autoplay></video>",
    '<iframe srcdoc="<script>parent.location=1</script>"></iframe>',
    "<img src=x onerror=alert(1)>",
    "<b>x</b>",
    '<span class="text-yellow-400 font-bold italic" onclick="x()">(2X)</span>',
    '<a href="app://localhost/index.html#/settings">ir</a>',
    "<form action=/><button>enviar</button></form>",
    "<style>body{display:none}</style>",
    "<<script>>alert(1)<</script>",
    "a < b > c & d",
  ])("draws %s as the text it is", (content) => {
    const { text, elements } = drawn(content);
    expect(elements).toEqual([]);
    expect(text).toBe(content);
  });

  it("keeps the system's own line breaks, cue spans and highlights as they are", () => {
    const slide = splitStanzas("Castelo forte\nÉ nosso Deus (bis)\nRock & roll", "Avulsos")[0];
    const highlighted = highlightSearchHtml(slide, "forte");
    for (const html of [slide, highlighted]) expect(slideMarkup(html)).toBe(html);
    expect(drawn(highlighted).elements).toEqual([
      '<mark class="search-highlight">FORTE</mark>',
      "<br>",
      '<span class="text-yellow-400 font-bold italic">(BIS)</span>',
      "<br>",
    ]);
    expect(drawn(highlighted).text).toBe("CASTELO FORTEÉ NOSSO DEUS (BIS)ROCK & ROLL");
  });

  it("closes what the system opened, shows a stray closing tag as text", () => {
    expect(slideMarkup('<mark class="search-highlight">A')).toBe('<mark class="search-highlight">A</mark>');
    expect(drawn("A</span>B").text).toBe("A</span>B");
    expect(drawn('<span class="text-yellow-400 font-bold italic">A</mark></span>').text).toBe("A</mark>");
  });
});
