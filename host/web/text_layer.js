// The words of what the reader shows, kept as text in the page under its screen, for a screen
// reader, copying, find in page and the browser's translation: the open article's page in
// sentences and paragraphs with its headings, colour marks as emphasis and each cel by the
// words it shows; the contents page's titles in their two columns, the highlighted one marked current;
// the picture's title; the music menu's choices with the current one; its message; the cover
// screen's words. Each screen says where the user is and which keys work there, and every
// element carries the language of its words. A live region says what changed. The reader hands
// the text over as JSON (web_text.cpp) only when the view changes; the magazine's words are put
// in as text, never as markup.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const shown = $('words-text');
  const told = $('words-told');
  const PAGE_LANG = 'en';  // the page's own words, and the language an element is in unless marked
  let before = null;  // the view last shown

  function element(tag, text, className, lang) {
    const e = document.createElement(tag);
    if (text !== undefined) e.textContent = text;
    if (className) e.className = className;
    if (lang) e.lang = lang;
    return e;
  }

  // The page's own words inside a text of another language keep their own mark.
  function own(tag, text, className, within) {
    return element(tag, text, className, within && within !== PAGE_LANG ? PAGE_LANG : undefined);
  }

  // What the keys do where the user is.
  const KEYS = {
    menu: 'Up and Down move to a title, Left and Right to the other column or page, Enter opens it. '
      + 'F1 and F2 play a tune, F3 stops it, F10 hides the reader, Esc leaves the magazine.',
    article: 'Right and Left turn the page, Home and End go to the first and last page, Esc goes back to the contents.',
    picture: 'Any key or a click goes back to the contents.',
    music: 'Up and Down move to a choice, Enter plays it, Esc goes back to the contents.',
    message: 'Any key or a click goes back to the contents.',
    cover: 'Any key brings the reader back, as it was.',
    title: 'Enter goes on to the contents.',
    setup: 'The first start asks two questions in Hungarian, told in English above this text: '
      + 'whether you want music (I or N), then your video card (1, VESA, if unsure).',
  };
  function keys(what, within) { return own('p', KEYS[what], 'keys', within); }

  // A block of an article's page: a heading, a paragraph or a line kept as it is, its colour
  // marks as emphasis.
  function block(b) {
    // A paragraph and a heading flow to the width; a kept line keeps its columns.
    const e = element(b.kind === 'heading' ? 'h4' : 'p', undefined, b.kind === 'heading' || b.kind === 'paragraph' ? b.kind : 'line', b.lang);
    let into = e;
    for (const [kind, value, words] of b.pieces) {
      if (kind === 'colour') {
        into = value === 'plain' || b.kind === 'heading' ? e : e.appendChild(element(value === 'highlight' ? 'strong' : 'em'));
      } else if (kind === 'cel') {
        into.appendChild(element('span', `[${words || 'picture ' + value}]`, 'cel'));
      } else if (into.lastChild && into.lastChild.nodeType === Node.TEXT_NODE) {
        into.lastChild.appendData(value);  // one run of text, as a screen reader takes it in
      } else {
        into.appendChild(document.createTextNode(value));
      }
    }
    return e;
  }

  function article(v) {
    const all = [element('h3', v.title, undefined, v.title_lang !== v.lang ? v.title_lang : undefined)];
    all.push(own('p', `Page ${v.page + 1} of ${v.last + 1}`, 'page', v.lang));
    for (const b of v.blocks) all.push(block(b));
    all.push(keys('article', v.lang));
    return all;
  }

  function menu(v) {
    const all = [element('h3', `Contents, page ${v.page + 1} of ${v.last + 1}`)];
    const columns = element('div', undefined, 'columns');
    for (const column of v.columns) {
      const c = columns.appendChild(element('div', undefined, 'column'));
      let list = null;
      for (const entry of column) {
        const lang = entry.lang !== PAGE_LANG ? entry.lang : undefined;
        if (entry.item < 0) {
          list = null;
          c.appendChild(element(entry.heading ? 'h4' : 'p', entry.title, undefined, lang));
          continue;
        }
        if (!list) list = c.appendChild(element('ul'));
        const li = list.appendChild(element('li', entry.title, undefined, lang));
        if (entry.item === v.selected) li.setAttribute('aria-current', 'true');
      }
    }
    all.push(columns, keys('menu'));
    return all;
  }

  function music(v) {
    const all = [element('h3', 'Music menu')];
    if (v.message !== undefined) {
      all.push(element('p', v.message, 'message', v.lang !== PAGE_LANG ? v.lang : undefined));
      all.push(element('p', 'The reader was started without music, so there is none to choose.'), keys('message'));
      return all;
    }
    let list = null;
    for (const l of v.lines) {
      const lang = l.lang !== PAGE_LANG ? l.lang : undefined;
      if (!l.choice) {
        list = null;
        all.push(element('p', l.text, undefined, lang));
        continue;
      }
      if (!list) all.push(list = element('ul', undefined, 'choices'));
      const li = list.appendChild(element('li', l.text, undefined, lang));
      if (l.line === v.current) li.setAttribute('aria-current', 'true');
    }
    all.push(keys('music'));
    return all;
  }

  function cover(v) {
    const all = [element('h3', 'Cover screen'), keys('cover')];
    const rows = element('div', undefined, 'cover', v.lang !== PAGE_LANG ? v.lang : undefined);
    for (const row of v.rows) rows.appendChild(element('p', row, 'line'));
    all.push(rows);
    return all;
  }

  function selectedTitle(v) {
    for (const column of v.columns) for (const e of column) if (e.item === v.selected) return e.title;
    return '';
  }
  function currentChoice(v) { return v.lines.find((l) => l.choice && l.line === v.current) || null; }

  // What a screen reader hears of a change: the article opened, its page turned, the picture
  // shown, the contents page turned, the highlighted title, the music menu and its choice, its
  // message, the cover.
  function news(v, was) {
    const same = was && was.screen === v.screen;
    if (v.screen === 'article') {
      if (same && was.item === v.item) return was.page === v.page ? '' : `Page ${v.page + 1} of ${v.last + 1}`;
      return `${v.title}, page ${v.page + 1} of ${v.last + 1}`;
    }
    if (v.screen === 'picture') return `Picture: ${v.title}`;
    if (v.screen === 'menu') {
      const title = selectedTitle(v);
      const turned = `Contents, page ${v.page + 1} of ${v.last + 1}`;
      // The bar comes to a new page's first title a retrace or so after the page is drawn: the
      // page is told again with it, not cut off by it.
      const barWasHere = same && was.page === v.page && v.columns.some((c) => c.some((e) => e.item === was.selected));
      if (barWasHere) return was.selected === v.selected ? '' : title;
      return turned + (title ? `: ${title}` : '');
    }
    if (v.screen === 'music') {
      if (v.message !== undefined) return v.message;
      const choice = currentChoice(v);
      const name = choice ? choice.text : '';
      if (same && was.message === undefined) return was.current === v.current ? '' : name;
      return 'Music menu' + (name ? `: ${name}` : '');
    }
    if (v.screen === 'cover') return 'Cover screen: any key brings the reader back';
    if (v.screen === 'setup' && !same) return 'First run';
    return '';
  }

  // The words of a live region's news in another language are marked so too.
  function newsLang(v) {
    if (v.screen === 'music' && v.message !== undefined) return v.lang;
    return PAGE_LANG;
  }

  function take(json) {
    const v = JSON.parse(json);
    let all = [];
    if (v.screen === 'article') all = article(v);
    else if (v.screen === 'menu') all = menu(v);
    else if (v.screen === 'picture') all = [element('h3', v.title, undefined, v.lang !== PAGE_LANG ? v.lang : undefined), element('p', 'A full-screen picture', 'page'), keys('picture')];
    else if (v.screen === 'music') all = music(v);
    else if (v.screen === 'cover') all = cover(v);
    else if (v.screen === 'title') all = [element('h3', 'Title pictures'), keys('title')];
    else if (v.screen === 'setup') all = [element('h3', 'First run'), keys('setup')];
    // An article's words are all in its language; elsewhere each element is marked itself.
    shown.lang = v.screen === 'article' ? v.lang : PAGE_LANG;
    shown.replaceChildren(...all);
    const said = news(v, before);
    if (said) {
      told.lang = newsLang(v);
      told.textContent = said;
    }
    before = v;
    Module.qpTexts = (Module.qpTexts || 0) + 1;
  }

  window.Module = window.Module || {};
  window.Module.qpText = take;
})();
