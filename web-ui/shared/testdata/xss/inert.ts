// What makes sanitised markup dangerous, checked on the parsed result: an element outside the
// allowlist, an attribute outside it, an event handler, a link that is not web or mail, or a
// script address in any kept attribute. Script text left as plain text is harmless.
const TAGS = new Set(['A', 'B', 'I', 'EM', 'STRONG', 'P', 'BR', 'SPAN']);
const ATTRS = new Set(['href', 'class', 'target', 'rel']);

export function inertProblems(html: string, doc: Document = document): string[] {
  const template = doc.createElement('template');
  template.innerHTML = html;
  const problems: string[] = [];
  for (const element of template.content.querySelectorAll('*')) {
    if (!TAGS.has(element.tagName)) problems.push(`element ${element.tagName}`);
    for (const { name, value } of element.attributes) {
      if (!ATTRS.has(name) || name.startsWith('on')) problems.push(`attribute ${name}`);
      if (name === 'href' && !/^(?:https?:|mailto:)/i.test(value)) problems.push(`href ${value}`);
      else if (/javascript:/i.test(value)) problems.push(`javascript: in ${name}`);
    }
  }
  return problems;
}
