// Placeholder filling for dictionary texts: "{{name}}" and "{name}".

export type TranslationVariables = Record<string, string | number | boolean | null | undefined>;

const PLACEHOLDER = /\{\{([^{}]+)\}\}|\{([^{}]+)\}/g;

/**
 * Replaces every "{{name}}" and "{name}" whose name is among the variables with
 * the variable's text. The text is scanned once, so a value that itself contains
 * "{other}" is left as it is and never filled by a later variable. Placeholders
 * without a variable stay literally.
 */
export function fillPlaceholders(text: string, variables?: TranslationVariables): string {
  if (!variables) return text;
  return text.replace(PLACEHOLDER, (whole, double: string | undefined, single: string | undefined) => {
    const name = (double ?? single) as string;
    if (!Object.prototype.hasOwnProperty.call(variables, name)) return whole;
    return String(variables[name]);
  });
}
